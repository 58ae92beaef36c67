#include "json.h"

#include <algorithm>

#include "float_text.h"

namespace quillmar {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence starting at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

void JsonWriter::grow(size_t n) {
    // Growing the size writes every new byte once before the text does, so
    // within the capacity the string already has it grows a few kilobytes at
    // a time, not to the whole capacity at once; beyond it, geometrically.
    constexpr size_t kStep = 4096;
    const size_t pos = position();
    const size_t need = pos + n;
    const size_t cap = out_.capacity();
    const size_t want = need <= cap ? std::min(cap, std::max(need, pos + kStep)) : std::max({need, 2 * cap, size_t{256}});
    out_.resize(want);
    point_at(pos);
}

void JsonWriter::f32(float v) {
    char* p = sep(reserve(kMaxFloatText + 1));
    commit(write_float_text(p, v));
}

void JsonWriter::text(std::string_view s) {
    // Worst case every byte becomes \u00XX.
    char* p = sep(reserve(6 * s.size() + 3));
    *p++ = '"';
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t n = utf8_sequence(s, i);
            if (n == 0) {
                ok_ = false;
                *p++ = s[i++];
                continue;
            }
            std::memcpy(p, s.data() + i, n);
            p += n;
            i += n;
            continue;
        }
        ++i;
        if (c >= 0x20 && c != '"' && c != '\\') {
            *p++ = static_cast<char>(c);
            continue;
        }
        *p++ = '\\';
        switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xF];
        }
    }
    *p++ = '"';
    commit(p);
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace quillmar
