/*
 * Looks up dictionary values by string key and refuses a str offered as a sequence.
 */
#include "layer/keys.h"

#include <string>

namespace quillmar::py {

Ref dict_item(PyObject* dict, std::string_view key) {
    const Ref name = to_py(key);
    PyObject* found = PyDict_GetItemWithError(dict, name.get());  // borrowed
    // A null result also means an absent key; a pending error marks a failed lookup.
    if (found == nullptr && PyErr_Occurred() != nullptr) throw ErrorSet{};
    return Ref::borrow(found);
}

void refuse_str_as_vec(PyObject* o) {
    if (PyUnicode_Check(o)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
}

}  // namespace quillmar::py
