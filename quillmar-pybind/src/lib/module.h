// What each file of the module contributes; module.cpp adds them to the
// module object in registration order.
#pragma once

#include "layer/classes.h"

namespace quillmar::pyapi {

// rules_tables.cpp
extern const py::Function kEconomyConstants;
extern const py::Function kGameSpecs;

}  // namespace quillmar::pyapi
