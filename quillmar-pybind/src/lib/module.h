// What each file of the module contributes; module.cpp adds them to the
// module object in registration order.
#pragma once

#include "layer/classes.h"

namespace quillmar::pyapi {

// A class file offers `py::Ref <name>_class(PyObject* module)`, returning
// py::define_class<State>(its ClassDef); module.cpp gives it its row.

// local_game.cpp
py::Ref local_game_class(PyObject* module);

// env.cpp
py::Ref quillmar_env_class(PyObject* module);

// views.cpp
py::Ref py_unit_class(PyObject* module);
py::Ref py_building_class(PyObject* module);
py::Ref py_star_class(PyObject* module);
py::Ref py_resource_node_class(PyObject* module);
py::Ref py_dropped_item_class(PyObject* module);

// betting_state.cpp
py::Ref py_betting_state_class(PyObject* module);
extern const py::Function kAiBetAction;

// rules_tables.cpp
extern const py::Function kEconomyConstants;
extern const py::Function kGameSpecs;

}  // namespace quillmar::pyapi
