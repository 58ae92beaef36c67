#include "layer/handle.h"

namespace quillmar::py {

void set_error(PyObject* type, const std::string& message) noexcept {
    PyObject* text =
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
    if (text == nullptr) return;  // the decoding error (memory) stays set
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

void raise(PyObject* type, const std::string& message) {
    set_error(type, message);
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

std::string repr_of(PyObject* o) { return text_of(PyObject_Repr(o)); }

}  // namespace quillmar::py
