#include "layer/handle.h"

namespace quillmar::py {

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw ErrorSet{};
}

namespace {

// Text of a new reference to a str (or of a failed call), "?" when there is none.
std::string text_of(PyObject* str) {
    if (str == nullptr) {
        PyErr_Clear();
        return "?";
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(str, &size);
    std::string out = text != nullptr ? std::string(text, static_cast<size_t>(size)) : "?";
    if (text == nullptr) PyErr_Clear();
    Py_DECREF(str);
    return out;
}

}  // namespace

std::string type_name(PyObject* o) { return text_of(PyType_GetName(Py_TYPE(o))); }

std::string str_of(PyObject* o) { return text_of(PyObject_Str(o)); }

}  // namespace quillmar::py
