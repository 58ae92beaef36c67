// The module object: its entry point and the registration table.
#include "layer/boundary.h"
#include "module.h"
#include "rules_tables.h"

namespace quillmar::pyapi {

namespace {

using Make = py::Ref (*)(PyObject* module);

struct Registration {
    const char* name;
    Make make;
};

template <const py::Function& F>
py::Ref function(PyObject* module) {
    return py::make_function(module, F);
}

template <auto Value>
py::Ref constant(PyObject*) {
    return py::to_py(Value);
}

// Order of adding, which is also the order of __all__. The classes come
// first, in the order QuillmarEnv, LocalGame, PyUnit, PyBuilding, PyStar,
// PyResourceNode, PyDroppedItem, PyBettingState; then economy_constants,
// game_specs, ai_bet_action; then the constants.
constexpr Registration kRegistrations[] = {
    {"QuillmarEnv", quillmar_env_class},
    {"LocalGame", local_game_class},
    {"PyUnit", py_unit_class},
    {"PyBuilding", py_building_class},
    {"PyStar", py_star_class},
    {"PyResourceNode", py_resource_node_class},
    {"PyDroppedItem", py_dropped_item_class},
    {"PyBettingState", py_betting_state_class},
    {"economy_constants", function<kEconomyConstants>},
    {"game_specs", function<kGameSpecs>},
    {"ai_bet_action", function<kAiBetAction>},
    {"STARTING_BANKROLL", constant<kStartingBankroll>},
    {"SMALL_BLIND", constant<kSmallBlind>},
    {"BIG_BLIND", constant<kBigBlind>},
    {"MIN_RAISE", constant<kMinRaise>},
    {"MAX_MULLIGAN_CARDS", constant<kMaxMulliganCards>},
    {"MAX_UNITS", constant<kMaxUnits>},
    {"MAX_PLAYERS", constant<kMaxPlayers>},
    {"MAX_BUILDINGS", constant<kMaxBuildings>},
    {"MAX_STARS", constant<kMaxStars>},
    {"MAX_RESOURCE_NODES", constant<kMaxResourceNodes>},
    {"MAX_DROPPED_ITEMS", constant<kMaxDroppedItems>},
    {"WORLD_WIDTH", constant<kWorldWidth>},
    {"WORLD_HEIGHT", constant<kWorldHeight>},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "quillmar_pybind",
    "",       // docstring
    0,        // no per-module state
    nullptr,  // the functions are added from the registration table
    nullptr, nullptr, nullptr, nullptr,
};

// Appends `name` to __all__ (made empty when absent), then sets the attribute.
void add(PyObject* module, const char* name, const py::Ref& value) {
    py::Ref all;
    if (PyObject* found = PyObject_GetAttrString(module, "__all__")) {
        all = py::Ref::steal(found);
    } else {
        if (PyErr_ExceptionMatches(PyExc_AttributeError) == 0) throw py::ErrorSet{};
        PyErr_Clear();
        all = py::Ref::steal(PyList_New(0));
        py::check(PyModule_AddObjectRef(module, "__all__", all.get()));
    }
    py::check(PyList_Append(all.get(), py::to_py(name).get()));
    py::check(PyModule_AddObjectRef(module, name, value.get()));
}

py::Ref init_module() {
    // Types and the fault class live for the process, so the module is made once.
    static bool initialised = false;
    if (initialised) {
        py::raise(PyExc_ImportError, "quillmar_pybind can be initialised only once per interpreter process");
    }
    if (py::internal_fault_type() == nullptr) throw py::ErrorSet{};
    py::Ref module = py::Ref::steal(PyModule_Create(&module_def));
    for (const Registration& r : kRegistrations) add(module.get(), r.name, r.make(module.get()));
    initialised = true;
    return module;
}

}  // namespace

}  // namespace quillmar::pyapi

PyMODINIT_FUNC PyInit_quillmar_pybind() {
    return quillmar::py::boundary([] { return quillmar::pyapi::init_module(); });
}
