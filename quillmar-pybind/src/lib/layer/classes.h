// Python classes over C++ state: instance layout, the re-entry guard, type
// creation and module functions.
//
// A class file holds its state in a plain struct T and declares the class:
//
//     constexpr py::Signature kNew{"LocalGame.__new__", "(num_players, seed=0)"};
//     constexpr py::Signature kStep{"LocalGame.step", "step($self, folded=...)"};
//     constexpr py::Method kMethods[] = {{kStep, step, "Advance one tick ..."}};
//     const py::ClassDef kLocalGame{.name = "LocalGame", .doc = "...", .constructor = &kNew,
//                                   .construct = construct, .methods = kMethods};
//     py::Ref local_game_class(PyObject*) { return py::define_class<LocalGameState>(kLocalGame); }
//
// A method body converts its arguments (args.h), then borrows its state:
// py::borrow<T>(self) to read, py::borrow_mut<T>(self) to change it; a
// constructor ends with py::create<T>(type, std::move(state)).
//
// Keep the borrow in a named local for the rest of the body:
//
//     const auto hand = py::borrow<BettingState>(self);
//     for (const BettingSeat& seat : hand->seats) { ... }
//
// A temporary borrow (`for (... : py::borrow<T>(self)->seats)`) ends before
// the loop body runs, and anything that can run Python code there (building
// a list or dict can start a collection) could then change the object.
#pragma once

#include <Python.h>

#include <new>
#include <span>
#include <string>
#include <utility>

#include "layer/args.h"
#include "layer/handle.h"
#include "types.h"

namespace quillmar::py {

// An instance: the object header, the re-entry guard and the state.
template <typename T>
struct Object {
    PyObject_HEAD
    // 0 free, n > 0 read by n calls, -1 changed by one call.
    int borrow;
    alignas(T) unsigned char storage[sizeof(T)];
    T& value() { return *std::launder(reinterpret_cast<T*>(storage)); }
};

template <typename T>
Object<T>* object_of(PyObject* o) {
    return reinterpret_cast<Object<T>*>(o);
}

// The type object of the class over T, set by define_class.
template <typename T>
struct ClassType {
    static inline PyTypeObject* type = nullptr;
};

template <typename T>
PyTypeObject* type_of() {
    PyTypeObject* type = ClassType<T>::type;
    if (type == nullptr) fault("a class was used before its type was created");
    return type;
}

// Read access for the length of one call; refused while another call changes
// the object.
template <typename T>
class Shared {
public:
    explicit Shared(PyObject* o) : keep_(Ref::borrow(o)), obj_(object_of<T>(o)) {
        if (obj_->borrow < 0) raise(PyExc_RuntimeError, "Already mutably borrowed");
        ++obj_->borrow;
    }
    Shared(Shared&& other) noexcept : keep_(std::move(other.keep_)), obj_(std::exchange(other.obj_, nullptr)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    Shared& operator=(Shared&&) = delete;
    ~Shared() {
        if (obj_ != nullptr) --obj_->borrow;
    }
    const T& operator*() const { return obj_->value(); }
    const T* operator->() const { return &obj_->value(); }

private:
    Ref keep_;
    Object<T>* obj_;
};

// Write access for the length of one call; refused while any other call uses
// the object.
template <typename T>
class Exclusive {
public:
    explicit Exclusive(PyObject* o) : keep_(Ref::borrow(o)), obj_(object_of<T>(o)) {
        if (obj_->borrow != 0) raise(PyExc_RuntimeError, "Already borrowed");
        obj_->borrow = -1;
    }
    Exclusive(Exclusive&& other) noexcept
        : keep_(std::move(other.keep_)), obj_(std::exchange(other.obj_, nullptr)) {}
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive() {
        if (obj_ != nullptr) obj_->borrow = 0;
    }
    T& operator*() const { return obj_->value(); }
    T* operator->() const { return &obj_->value(); }

private:
    Ref keep_;
    Object<T>* obj_;
};

// `self` of a method is always an instance of its class.
template <typename T>
Shared<T> borrow(PyObject* self) {
    return Shared<T>(self);
}
template <typename T>
Exclusive<T> borrow_mut(PyObject* self) {
    return Exclusive<T>(self);
}

// An argument that names a class: an instance of it or of a subclass, read
// for the rest of the call.
template <typename T>
struct From<Shared<T>> {
    static Shared<T> convert(PyObject* o) {
        PyTypeObject* type = type_of<T>();
        if (PyObject_TypeCheck(o, type) == 0) {
            const Ref name = Ref::steal(PyType_GetName(type));
            raise_cannot_convert(o, str_of(name.get()));
        }
        return Shared<T>(o);
    }
};

// A new instance of `type` (the class over T or a subclass) holding `state`.
template <typename T>
Ref create(PyTypeObject* type, T state) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    Ref self = Ref::steal(alloc(type, 0));
    Object<T>* obj = object_of<T>(self.get());
    obj->borrow = 0;
    ::new (static_cast<void*>(obj->storage)) T(std::move(state));
    return self;
}
template <typename T>
Ref create(T state) {
    return create<T>(type_of<T>(), std::move(state));
}

template <typename T>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    object_of<T>(self)->value().~T();
    auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free(self);
    Py_DECREF(type);
}

// A method or module function: its text signature, its body and its
// docstring ("" for none). A static method is called on the class too; its
// body gets no self.
struct Method {
    const Signature& signature;
    PyCFunctionWithKeywords body;
    const char* doc;
    bool is_static = false;
};
using Function = Method;

// A read-only attribute.
struct Attribute {
    const char* name;
    getter get;
    const char* doc;
};

struct ClassDef {
    const char* name;
    const char* doc;
    const Signature* constructor = nullptr;  // the text signature of __new__
    newfunc construct = nullptr;             // none: Python cannot create instances
    std::span<const Method> methods = {};
    std::span<const Attribute> attributes = {};
};

// Creates the type "builtins.<name>" from `def`.
Ref make_type(const ClassDef& def, size_t basicsize, destructor destroy);

// The type of the class over T, created on first need and kept for the process.
template <typename T>
Ref define_class(const ClassDef& def) {
    if (ClassType<T>::type == nullptr) {
        Ref type = make_type(def, sizeof(Object<T>), &dealloc<T>);
        ClassType<T>::type = reinterpret_cast<PyTypeObject*>(type.release());
    }
    return Ref::borrow(reinterpret_cast<PyObject*>(ClassType<T>::type));
}

// A function object bound to `module`.
Ref make_function(PyObject* module, const Function& def);

}  // namespace quillmar::py
