/*
 * Turns the C++ exception being handled into a pending Python one, using a lazily created class
 * for faults that are not already Python errors.
 */
#include "layer/boundary.h"

#include <exception>
#include <new>

namespace quillmar::py {

PyObject* internal_fault_type() {
    static PyObject* type = nullptr;
    // A failed creation leaves this null, so the next call tries again.
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc("quillmar_pybind.InternalFault",
                                         "An internal invariant of the engine failed.", PyExc_BaseException, nullptr);
    }
    return type;
}

void set_internal_fault(const std::string& message) noexcept {
    PyObject* type = internal_fault_type();
    if (type == nullptr) return;  // creating the class failed; its error stays set
    PyErr_SetString(type, message.c_str());
}

void translate_current_exception() noexcept {
    try {
        // Valid only inside a catch block; with no exception in flight this calls std::terminate.
        throw;
    } catch (const ErrorSet&) {
        if (PyErr_Occurred() == nullptr) set_internal_fault("an error was signalled without an exception");
    } catch (const std::bad_alloc&) {
        // Must precede the std::exception handler, which would also catch bad_alloc.
        Py_FatalError("quillmar_pybind: memory exhausted");
    } catch (const std::exception& e) {
        set_internal_fault(e.what());
    } catch (...) {
        set_internal_fault("unknown internal fault");
    }
}

}  // namespace quillmar::py
