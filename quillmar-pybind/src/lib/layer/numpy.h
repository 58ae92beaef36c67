// Float32 NumPy arrays for observations. NumPy's C API is reached only
// through this file; it is imported on first use, so importing the module
// does not import NumPy.
#pragma once

#include <Python.h>

#include <cstdint>
#include <initializer_list>

#include "layer/handle.h"

namespace quillmar::py {

// A new C-ordered float32 array of `shape`, filled with zeros.
Ref new_f32_array(std::initializer_list<int64_t> shape);

// The first element of a float32 array made by new_f32_array.
float* f32_data(PyObject* array);

}  // namespace quillmar::py
