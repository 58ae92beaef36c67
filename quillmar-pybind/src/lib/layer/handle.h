// Owned Python references and the conversions of C++ values into Python
// objects. Every function here needs the interpreter lock.
#pragma once

#include <Python.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar::py {

// Thrown when a Python exception is already set; the call boundary turns it
// back into a NULL return.
struct ErrorSet {};

// Sets `type` with the whole of `message`, a NUL included; bytes that are
// not UTF-8 keep their backslash escapes.
void set_error(PyObject* type, const std::string& message) noexcept;

// Sets `type` with `message` and unwinds to the boundary.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// One owned (strong) reference, released on destruction.
class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    // Takes over a new reference from a C-API call; NULL means the call
    // failed with an exception set.
    static Ref steal(PyObject* p) {
        if (p == nullptr) throw ErrorSet{};
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference to an object someone else owns.
    static Ref borrow(PyObject* p) {
        Py_XINCREF(p);
        Ref r;
        r.p_ = p;
        return r;
    }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// Throws ErrorSet when a C-API call that returns -1 (or NULL) failed.
inline void check(int status) {
    if (status < 0) throw ErrorSet{};
}

inline Ref none() { return Ref::borrow(Py_None); }

// The type name of an object as messages show it ('float', 'LocalGame').
std::string type_name(PyObject* o);

// str(o) as UTF-8.
std::string str_of(PyObject* o);

// repr(o) as UTF-8 (lone surrogates and other unprintables come escaped).
std::string repr_of(PyObject* o);

inline Ref to_py(const Ref& r) { return r; }
inline Ref to_py(bool v) { return Ref::steal(PyBool_FromLong(v ? 1 : 0)); }
template <std::integral T>
    requires(!std::same_as<T, bool>)
Ref to_py(T v) {
    if constexpr (std::is_signed_v<T>) {
        return Ref::steal(PyLong_FromLongLong(static_cast<long long>(v)));
    } else {
        return Ref::steal(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
    }
}
// A 32-bit float reaches Python widened, never re-rounded from decimal.
inline Ref to_py(float v) { return Ref::steal(PyFloat_FromDouble(static_cast<double>(v))); }
inline Ref to_py(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
inline Ref to_py(std::string_view v) {
    return Ref::steal(PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size())));
}
inline Ref to_py(const char* v) { return to_py(std::string_view(v)); }
inline Ref to_py(const std::string& v) { return to_py(std::string_view(v)); }
inline Ref to_py(std::nullopt_t) { return none(); }
template <typename T>
Ref to_py(const std::optional<T>& v) {
    return v ? to_py(*v) : none();
}
template <typename T>
Ref to_py(const std::vector<T>& items);
template <typename T, size_t N>
Ref to_py(const std::array<T, N>& items);

// A new list, filled by append.
class List {
public:
    List() : list_(Ref::steal(PyList_New(0))) {}
    template <typename T>
    List& append(const T& value) {
        check(PyList_Append(list_.get(), to_py(value).get()));
        return *this;
    }
    Ref ref() const { return list_; }

private:
    Ref list_;
};

// A new dictionary, filled by set; keys keep the order of setting.
class Dict {
public:
    Dict() : dict_(Ref::steal(PyDict_New())) {}
    template <typename T>
    Dict& set(const char* key, const T& value) {
        check(PyDict_SetItemString(dict_.get(), key, to_py(value).get()));
        return *this;
    }
    Ref ref() const { return dict_; }

private:
    Ref dict_;
};

inline Ref to_py(const List& v) { return v.ref(); }
inline Ref to_py(const Dict& v) { return v.ref(); }

template <typename T>
Ref to_py(const std::vector<T>& items) {
    List list;
    for (const auto& item : items) list.append(item);
    return list.ref();
}

template <typename T, size_t N>
Ref to_py(const std::array<T, N>& items) {
    List list;
    for (const auto& item : items) list.append(item);
    return list.ref();
}

}  // namespace quillmar::py
