// Argument parsing and conversion for every callable of the module.
//
// A callable declares its text signature once, as Python shows it:
//
//     constexpr py::Signature kSubmit{"LocalGame.submit", "submit($self, player_idx, commands)"};
//
// and its body converts the arguments in signature order, naming each:
//
//     py::Args a(kSubmit, args, kwargs);
//     const auto player_idx = a.get<uint64_t>("player_idx");
//     const auto folded = a.get<std::vector<uint64_t>>("folded", {});   // a parameter with a default
//
// Every parameter may be given by position or keyword. Arity errors are
// raised by the Args constructor, before any conversion; a TypeError from a
// conversion gets "argument '<name>': " in front of its message.
#pragma once

#include <algorithm>
#include <Python.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "layer/handle.h"

namespace quillmar::py {

struct Param {
    std::string_view name;
    bool has_default = false;
};

// A text signature such as "step($self, folded=...)" or, for a class,
// "(num_players, seed=0)", parsed at compile time. `qualname` is what the
// interpreter-style messages call the callable ("LocalGame.step").
class Signature {
public:
    static constexpr size_t kMaxParams = 16;

    consteval Signature(std::string_view qualname, std::string_view text) : qualname_(qualname), text_(text) {
        const size_t open = text.find('(');
        if (open == std::string_view::npos || text.back() != ')') throw "a text signature reads name(params)";
        name_ = text.substr(0, open);
        std::string_view rest = text.substr(open + 1, text.size() - open - 2);
        while (!trim(rest).empty()) {
            const size_t comma = rest.find(',');
            const std::string_view item = trim(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (item == "$self") continue;
            const size_t eq = item.find('=');
            const Param p{trim(item.substr(0, eq)), eq != std::string_view::npos};
            if (p.name.empty()) throw "empty parameter name";
            if (count_ == kMaxParams) throw "too many parameters";
            if (!p.has_default) {
                if (required_ != count_) throw "a required parameter follows one with a default";
                ++required_;
            }
            params_[count_++] = p;
        }
    }

    std::string_view qualname() const { return qualname_; }
    std::string_view text() const { return text_; }
    std::string_view name() const { return name_; }  // empty for a class signature
    size_t count() const { return count_; }
    size_t required() const { return required_; }
    const Param& param(size_t i) const { return params_[i]; }

private:
    static constexpr std::string_view trim(std::string_view s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    }

    std::string_view qualname_;
    std::string_view text_;
    std::string_view name_;
    std::array<Param, kMaxParams> params_{};
    size_t count_ = 0;
    size_t required_ = 0;
};

// Conversion of one Python argument to T: From<T>::convert(obj).
template <typename T>
struct From;

class Args {
public:
    // Matches the given positional and keyword arguments to the parameters;
    // raises the interpreter's TypeErrors for missing, unknown, repeated or
    // surplus arguments.
    Args(const Signature& sig, PyObject* args, PyObject* kwargs);

    // Converts the next parameter, which must be `name` and required.
    template <typename T>
    T get(std::string_view name) {
        PyObject* given = next(name, false);
        return convert<T>(name, given);
    }
    // Converts the next parameter, which must be `name` and have a default;
    // `fallback` when it was not given.
    template <typename T>
    T get(std::string_view name, std::type_identity_t<T> fallback) {
        PyObject* given = next(name, true);
        if (given == nullptr) return fallback;
        return convert<T>(name, given);
    }

private:
    PyObject* next(std::string_view name, bool has_default);
    template <typename T>
    T convert(std::string_view name, PyObject* given) {
        try {
            return From<T>::convert(given);
        } catch (const ErrorSet&) {
            name_type_error(name);
            throw;
        }
    }
    static void name_type_error(std::string_view name);

    const Signature& sig_;
    std::array<Ref, Signature::kMaxParams> given_;
    size_t cursor_ = 0;
};

// Puts `prefix` in front of the message of a pending TypeError; other errors
// stay as they are.
void prefix_type_error(std::string_view prefix);

// Raises TypeError "'<type>' object cannot be converted to '<target>'".
[[noreturn]] void raise_cannot_convert(PyObject* o, std::string_view target);

unsigned long long index_as_unsigned(PyObject* o, unsigned long long max);
long long index_as_signed(PyObject* o, long long min, long long max);

// Integers: an int or any object with __index__ (never a float). Unsigned
// widths refuse negative and too-wide values with OverflowError, as signed
// widths refuse values outside their range.
template <std::integral T>
    requires(!std::same_as<T, bool>)
struct From<T> {
    static T convert(PyObject* o) {
        using L = std::numeric_limits<T>;
        if constexpr (std::is_unsigned_v<T>) {
            return static_cast<T>(index_as_unsigned(o, L::max()));
        } else {
            return static_cast<T>(index_as_signed(o, L::min(), L::max()));
        }
    }
};

// Flags: True, False or a NumPy boolean; nothing else (1 is refused).
template <>
struct From<bool> {
    static bool convert(PyObject* o);
};

// Text: only a str.
template <>
struct From<std::string> {
    static std::string convert(PyObject* o);
};

// Real numbers: a float, an int or anything with __float__ or __index__.
template <>
struct From<double> {
    static double convert(PyObject* o);
};
template <>
struct From<float> {
    static float convert(PyObject* o);
};

// Any object, kept as it is.
template <>
struct From<Ref> {
    static Ref convert(PyObject* o) { return Ref::borrow(o); }
};

// None gives no value; anything else converts as T.
template <typename T>
struct From<std::optional<T>> {
    static std::optional<T> convert(PyObject* o) {
        if (o == Py_None) return std::nullopt;
        return From<T>::convert(o);
    }
};

// The length of a sequence argument; a str, and anything that is not a
// sequence, is refused with TypeError.
Py_ssize_t sequence_size(PyObject* o);

// Any sequence (list, tuple, array, ...) of T, but not a str.
template <typename T>
struct From<std::vector<T>> {
    static std::vector<T> convert(PyObject* o) {
        const Py_ssize_t n = sequence_size(o);
        std::vector<T> out;
        out.reserve(static_cast<size_t>(std::min<Py_ssize_t>(n, 4096)));  // a length is only a claim
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Ref item = Ref::steal(PySequence_GetItem(o, i));
            out.push_back(From<T>::convert(item.get()));
        }
        return out;
    }
};

// A parameter that accepts only a Python list, kept as the list itself.
struct ListArg {
    Ref list;
    Py_ssize_t size() const { return PyList_Size(list.get()); }
    PyObject* item(Py_ssize_t i) const { return PyList_GetItem(list.get(), i); }  // borrowed
};
template <>
struct From<ListArg> {
    static ListArg convert(PyObject* o);
};

}  // namespace quillmar::py
