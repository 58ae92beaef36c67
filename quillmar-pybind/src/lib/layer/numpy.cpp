/*
 * Creates zeroed float32 arrays and exposes their storage, loading NumPy's function table before
 * an array is made.
 */
#include "layer/numpy.h"

#include <algorithm>
#include <array>

#include "types.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL quillmar_numpy_api
#include <numpy/arrayobject.h>

namespace quillmar::py {

namespace {

// PyArray_API stays null until an import succeeds, so a failed import is tried again on the next
// call.
void import_numpy() {
    if (PyArray_API == nullptr && _import_array() < 0) throw ErrorSet{};
}

}  // namespace

Ref new_f32_array(std::initializer_list<int64_t> shape) {
    import_numpy();
    // Observation arrays have at most three axes; the shape stays on the stack.
    std::array<npy_intp, 3> dims{};
    // Has to come before the copy, which would write past the three elements of `dims`.
    if (shape.size() > dims.size()) fault("array of more than three axes");
    std::copy(shape.begin(), shape.end(), dims.begin());
    return Ref::steal(PyArray_ZEROS(static_cast<int>(shape.size()), dims.data(), NPY_FLOAT32, 0));
}

float* f32_data(PyObject* array) {
    return static_cast<float*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
}

}  // namespace quillmar::py
