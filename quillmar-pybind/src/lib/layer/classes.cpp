#include "layer/classes.h"

#include <deque>
#include <vector>

namespace quillmar::py {

namespace {

// Texts and tables that a type or function points into. They are built once
// and kept for the life of the process, so they are never freed.
struct Storage {
    std::deque<std::string> texts;  // a deque keeps each text where it is
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> attributes;
    std::vector<PyType_Slot> slots;

    const char* keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

// The layout from which the interpreter reads `__text_signature__` and
// `__doc__`: the signature, a line "--", an empty line, the docstring.
std::string signed_doc(std::string_view name, std::string_view signature, std::string_view doc) {
    return std::string(name) + std::string(signature) + "\n--\n\n" + std::string(doc);
}

PyCFunction as_cfunction(PyCFunctionWithKeywords body) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(body));
}

PyMethodDef method_def(Storage& storage, const Method& m) {
    const int flags = METH_VARARGS | METH_KEYWORDS | (m.is_static ? METH_STATIC : 0);
    return PyMethodDef{storage.keep(std::string(m.signature.name())), as_cfunction(m.body), flags,
                       storage.keep(signed_doc("", m.signature.text(), m.doc))};
}

void* as_slot(auto* p) { return reinterpret_cast<void*>(p); }

}  // namespace

Ref make_type(const ClassDef& def, size_t basicsize, destructor destroy) {
    Storage& s = *new Storage;
    for (const Method& m : def.methods) s.methods.push_back(method_def(s, m));
    s.methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    for (const Attribute& a : def.attributes) {
        s.attributes.push_back(PyGetSetDef{a.name, a.get, nullptr, a.doc, nullptr});
    }
    s.attributes.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

    const char* doc = def.constructor != nullptr ? s.keep(signed_doc(def.name, def.constructor->text(), def.doc))
                                                 : def.doc;
    s.slots = {{Py_tp_doc, const_cast<char*>(doc)},
               {Py_tp_dealloc, as_slot(destroy)},
               {Py_tp_methods, s.methods.data()},
               {Py_tp_getset, s.attributes.data()}};
    unsigned int flags = Py_TPFLAGS_DEFAULT;
    if (def.construct != nullptr) {
        s.slots.push_back({Py_tp_new, as_slot(def.construct)});
        flags |= Py_TPFLAGS_BASETYPE;
    } else {
        flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    }
    s.slots.push_back({0, nullptr});

    PyType_Spec spec{s.keep(std::string("builtins.") + def.name), static_cast<int>(basicsize), 0, flags,
                     s.slots.data()};
    return Ref::steal(PyType_FromSpec(&spec));
}

Ref make_function(PyObject* module, const Function& def) {
    Storage& s = *new Storage;
    s.methods.push_back(method_def(s, def));
    const Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    return Ref::steal(PyCFunction_NewEx(s.methods.data(), module, module_name.get()));
}

}  // namespace quillmar::py
