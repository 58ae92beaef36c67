#include "layer/numpy.h"

#include <vector>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL quillmar_numpy_api
#include <numpy/arrayobject.h>

namespace quillmar::py {

namespace {

void import_numpy() {
    if (PyArray_API == nullptr && _import_array() < 0) throw ErrorSet{};
}

}  // namespace

Ref new_f32_array(std::initializer_list<int64_t> shape) {
    import_numpy();
    std::vector<npy_intp> dims(shape.begin(), shape.end());
    return Ref::steal(PyArray_ZEROS(static_cast<int>(dims.size()), dims.data(), NPY_FLOAT32, 0));
}

float* f32_data(PyObject* array) {
    return static_cast<float*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
}

}  // namespace quillmar::py
