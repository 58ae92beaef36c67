// The JSON writer's float text as it was written before its own formatter,
// through std::to_chars: the reference the formatter must match byte for
// byte. Shared by the strided test and the exhaustive comparison in tools/.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>

#include "float_text.h"
#include "json.h"

namespace quillmar {

inline char* reference_float_text(char* p, float v) {
    if (!std::isfinite(v)) {
        p[0] = 'n';
        p[1] = 'u';
        p[2] = 'l';
        p[3] = 'l';
        return p + 4;
    }
    char* const end = p + kMaxFloatText;
    const float a = std::fabs(v);
    constexpr float kAllWhole = 8388608.0f;  // every float from 2^23 up is whole
    if (a < kAllWhole && v != static_cast<float>(static_cast<int32_t>(v))) return std::to_chars(p, end, v).ptr;
    if (a < kAllWhole) {
        if (std::signbit(v)) *p++ = '-';
        p = json_detail::write_integer(p, static_cast<uint64_t>(a));
    } else {
        p = std::to_chars(p, end, v, std::chars_format::fixed).ptr;
    }
    *p++ = '.';
    *p++ = '0';
    return p;
}

}  // namespace quillmar
