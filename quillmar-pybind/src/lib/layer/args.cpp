/*
 * Checks the arguments of a Python call against a signature and converts Python values to C++
 * ones. The Args constructor sorts positional and keyword arguments into one slot per parameter
 * and raises the TypeErrors for a malformed call; next then hands the slots out in signature
 * order. The From conversions and the index helpers do the value part. Failures leave as C++
 * exceptions while the Python error is set, so a caller must not go on using the interpreter as if
 * nothing had happened.
 */
#include "layer/args.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "types.h"

namespace quillmar::py {

namespace {

// The view points into the UTF-8 form cached inside the str object, so it is valid only while that
// object is alive. A str without a UTF-8 form throws.
std::string_view utf8_view(PyObject* str) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(str, &size);
    if (text == nullptr) throw ErrorSet{};
    return {text, static_cast<size_t>(size)};
}

// The parameter named by keyword `key`, or sig.count() when none is. A key
// without a UTF-8 form (a lone surrogate) names no parameter.
size_t param_of_keyword(const Signature& sig, PyObject* key) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text == nullptr) {
        // Only the encoding error is taken to mean an unknown name; anything else, such as running
        // out of memory, is passed on.
        if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError) == 0) throw ErrorSet{};
        PyErr_Clear();
        return sig.count();
    }
    const std::string_view k(text, static_cast<size_t>(size));
    size_t j = 0;
    while (j < sig.count() && sig.param(j).name != k) ++j;
    return j;
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c', as the interpreter lists names.
std::string list_names(const std::vector<std::string_view>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += "'" + std::string(names[i]) + "'";
    }
    return out;
}

[[noreturn]] void raise_too_many_positional(const Signature& sig, size_t given) {
    const size_t n = sig.count();
    // With 1 required parameter out of 3 the text is "from 1 to 3 positional arguments"; with a
    // single required one it is "1 positional argument". A range always takes the plural.
    const bool range = sig.required() < n;
    const std::string takes = range ? "from " + std::to_string(sig.required()) + " to " + std::to_string(n)
                                    : std::to_string(n);
    raise(PyExc_TypeError, std::string(sig.qualname()) + "() takes " + takes + " positional argument" +
                               (range || n != 1 ? "s" : "") + " but " + std::to_string(given) +
                               (given == 1 ? " was" : " were") + " given");
}

}  // namespace

Args::Args(const Signature& sig, PyObject* args, PyObject* kwargs) : sig_(sig) {
    const std::string qualname(sig.qualname());
    const size_t given = args != nullptr ? static_cast<size_t>(PyTuple_Size(args)) : 0;
    // Surplus positional arguments are counted but not stored, as there is no slot for them. The
    // error for them waits until the keywords have been checked.
    const size_t positional = std::min(given, sig.count());
    for (size_t i = 0; i < positional; ++i) {
        given_[i] = Ref::borrow(PyTuple_GetItem(args, static_cast<Py_ssize_t>(i)));
    }
    // Keywords first, then the positional count, then what is missing: the
    // order in which the interpreter checks a call.
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next lends the key and the value, hence the borrow below that gives the slot its own
    // reference.
    while (kwargs != nullptr && PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) raise(PyExc_TypeError, qualname + "() keywords must be strings");
        const size_t j = param_of_keyword(sig, key);
        if (j == sig.count()) {
            // repr shows the whole key, a NUL or a lone surrogate escaped.
            raise(PyExc_TypeError, qualname + "() got an unexpected keyword argument " + repr_of(key));
        }
        // A filled slot means that the parameter was already given by position: f(1, a=1) ends
        // here when a is the first parameter.
        if (given_[j]) {
            raise(PyExc_TypeError,
                  qualname + "() got multiple values for argument '" + std::string(sig.param(j).name) + "'");
        }
        given_[j] = Ref::borrow(value);
    }
    if (given > sig.count()) raise_too_many_positional(sig, given);
    std::vector<std::string_view> missing;
    // Parameters without a default come first in a signature, so those below required() are the
    // ones that must be filled. All the missing names are gathered for one message.
    for (size_t j = 0; j < sig.required(); ++j) {
        if (!given_[j]) missing.push_back(sig.param(j).name);
    }
    if (!missing.empty()) {
        raise(PyExc_TypeError, qualname + "() missing " + std::to_string(missing.size()) +
                                   " required positional argument" + (missing.size() == 1 ? "" : "s") + ": " +
                                   list_names(missing));
    }
}

// Returns the next slot, null when an optional argument was not given. The name and the default
// flag serve as a cross-check: a read that disagrees with the signature is a programming error and
// goes to fault, not to a Python TypeError. The pointer is lent; the slot keeps the reference.
PyObject* Args::next(std::string_view name, bool has_default) {
    if (cursor_ >= sig_.count() || sig_.param(cursor_).name != name ||
        sig_.param(cursor_).has_default != has_default) {
        fault(std::string(sig_.qualname()) + ": argument '" + std::string(name) + "' read out of signature order");
    }
    return given_[cursor_++].get();
}

void Args::name_type_error(std::string_view name) { prefix_type_error("argument '" + std::string(name) + "': "); }

void prefix_type_error(std::string_view prefix) {
    // Needs a pending Python error. Errors of other kinds, an OverflowError for instance, stay as
    // they are without the prefix.
    if (PyErr_ExceptionMatches(PyExc_TypeError) == 0) return;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    // The text is taken before the references are dropped. The error set afterwards is a plain
    // TypeError, so a subclass and the old traceback are not kept.
    const std::string message = value != nullptr ? str_of(value) : std::string();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    set_error(PyExc_TypeError, std::string(prefix) + message);
}

void raise_cannot_convert(PyObject* o, std::string_view target) {
    raise(PyExc_TypeError, "'" + type_name(o) + "' object cannot be converted to '" + std::string(target) + "'");
}

// PyNumber_Index accepts ints and objects with __index__ and refuses floats, so 2.0 is not taken
// for 2. For a max of 255 the value 255 passes and 256 is an OverflowError.
unsigned long long index_as_unsigned(PyObject* o, unsigned long long max) {
    const Ref index = Ref::steal(PyNumber_Index(o));
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    // The all-ones value is both the error mark and a valid 64-bit number, so the pending error
    // decides which it is.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) throw ErrorSet{};
    if (v > max) raise(PyExc_OverflowError, "int too big to convert");
    return v;
}

long long index_as_signed(PyObject* o, long long min, long long max) {
    const Ref index = Ref::steal(PyNumber_Index(o));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (v == -1 && PyErr_Occurred() != nullptr) throw ErrorSet{};
    // Outside 64 bits the call returns -1 and sets `overflow` without raising, so the sign of
    // `overflow` has to be tested along with the range. The upper test comes first: a huge
    // positive value would otherwise fail v < min for a min of 0 and be called too small.
    if (overflow > 0 || v > max) raise(PyExc_OverflowError, "int too big to convert");
    if (overflow < 0 || v < min) raise(PyExc_OverflowError, "int too small to convert");
    return v;
}

namespace {

// numpy.bool_ (numpy.bool from NumPy 2), recognised without importing NumPy.
bool is_numpy_bool(PyObject* o) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    if (module == nullptr) {
        // A type without a readable __module__ is just not a NumPy bool; the error is cleared so
        // that it does not surface later.
        PyErr_Clear();
        return false;
    }
    const Ref module_ref = Ref::steal(module);
    if (!PyUnicode_Check(module) || utf8_view(module) != "numpy") return false;
    const Ref name = Ref::steal(PyType_GetName(Py_TYPE(o)));
    const std::string_view n = utf8_view(name.get());
    return n == "bool_" || n == "bool";
}

}  // namespace

// Truthiness is not enough: 1, 0 and None are TypeErrors. True and False are single objects, so
// comparing pointers identifies them.
bool From<bool>::convert(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    if (is_numpy_bool(o)) {
        const int truth = PyObject_IsTrue(o);
        check(truth);
        return truth != 0;
    }
    raise_cannot_convert(o, "bool");
}

std::string From<std::string>::convert(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_cannot_convert(o, "str");
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(o, &size)) return std::string(text, static_cast<size_t>(size));
    // Every str is text: a lone surrogate, which has no UTF-8 form, is kept
    // as its backslash escape.
    if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError) == 0) throw ErrorSet{};
    PyErr_Clear();
    const Ref bytes = Ref::steal(PyUnicode_AsEncodedString(o, "utf-8", "backslashreplace"));
    if (!bytes) throw ErrorSet{};
    char* data = nullptr;
    check(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
    return std::string(data, static_cast<size_t>(size));
}

double From<double>::convert(PyObject* o) {
    const double v = PyFloat_AsDouble(o);
    // -1.0 is also a legitimate value, so it counts as a failure only with an error pending.
    if (v == -1.0 && PyErr_Occurred() != nullptr) throw ErrorSet{};
    return v;
}

float From<float>::convert(PyObject* o) {
    const double v = From<double>::convert(o);
    // Beyond the float range the narrowing cast is undefined; such values are infinite as floats.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) {
        // 1e39 becomes infinity and -1e39 negative infinity. NaN and values already infinite skip
        // this branch and pass through the cast unchanged.
        return v > 0 ? INFINITY : -INFINITY;
    }
    return static_cast<float>(v);
}

Py_ssize_t sequence_size(PyObject* o) {
    // A str satisfies the sequence check too, so it is refused by name; otherwise "12" would be
    // read as a sequence of two items.
    if (PyUnicode_Check(o) || !PySequence_Check(o)) raise_cannot_convert(o, "Sequence");
    const Py_ssize_t n = PySequence_Size(o);
    if (n < 0) throw ErrorSet{};
    return n;
}

ListArg From<ListArg>::convert(PyObject* o) {
    if (!PyList_Check(o)) raise_cannot_convert(o, "list");
    // The list is referenced, not copied, so later changes to it are visible through the ListArg.
    // Tuples are refused, subclasses of list are accepted.
    return ListArg{Ref::borrow(o)};
}

}  // namespace quillmar::py
