// Values read out of dictionaries that Python callers pass (command
// dictionaries), converted like arguments but named by their key.
#pragma once

#include <Python.h>

#include <string_view>
#include <vector>

#include "layer/args.h"
#include "layer/handle.h"

namespace quillmar::py {

// The value under the str key `key`, held by its own reference (code run by a
// later conversion may drop the dictionary's); empty when the key is absent.
Ref dict_item(PyObject* dict, std::string_view key);

// Converts a dictionary value as T; a TypeError gets "key '<key>': " in front.
template <typename T>
T convert_value(std::string_view key, PyObject* value) {
    try {
        return From<T>::convert(value);
    } catch (const ErrorSet&) {
        prefix_type_error("key '" + std::string(key) + "': ");
        throw;
    }
}

// A sequence of T, refusing a str with the text bot SDKs know:
// "Can't extract `str` to `Vec`".
template <typename T>
struct Vec {
    std::vector<T> items;
};

void refuse_str_as_vec(PyObject* o);

template <typename T>
struct From<Vec<T>> {
    static Vec<T> convert(PyObject* o) {
        refuse_str_as_vec(o);
        return Vec<T>{From<std::vector<T>>::convert(o)};
    }
};

}  // namespace quillmar::py
