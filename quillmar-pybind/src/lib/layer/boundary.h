// The call boundary: every entry point runs its body inside `boundary`, which
// turns C++ exceptions into Python ones so nothing of a fault crosses into the
// interpreter in any other form.
#pragma once

#include <Python.h>

#include <string>

#include "layer/handle.h"

namespace quillmar::py {

// The exception class of internal faults, derived directly from
// BaseException so `except Exception` does not swallow it. Created on first
// need and kept for the process; it is not an attribute of the module.
PyObject* internal_fault_type();

// Sets InternalFault with `message` (replacing any exception already set).
void set_internal_fault(const std::string& message) noexcept;

// Sets the Python exception for the exception being handled: a Python error
// already set stays; any C++ exception (an EngineFault, an index beyond a
// table) becomes InternalFault with its description; memory exhaustion ends
// the process.
void translate_current_exception() noexcept;

// Runs `body` (returning a Ref) and hands its new reference to the
// interpreter, or NULL with the exception set.
template <typename Body>
PyObject* boundary(Body&& body) noexcept {
    try {
        return Ref(body()).release();
    } catch (...) {
        translate_current_exception();
        return nullptr;
    }
}

}  // namespace quillmar::py
