// Compact JSON written straight into a caller's string: no whitespace, no
// line break at the end.
//
// Every token (key or value) places its own separator: a comma, unless it is
// the first thing this writer writes or follows `{`, `[` or `:`. No value
// ends in one of those, so records and lists come out right without the
// caller counting elements:
//
//   JsonWriter w(out);
//   w.begin_object();
//   w.key("x"); w.f32(0.1f);        // {"x":0.1
//   w.key("ids"); w.begin_array();
//   w.u64(1); w.u64(2);             // ,"ids":[1,2
//   w.end_array(); w.end_object();  // ]}
//   w.finish();                     // or let the destructor do it
//
// The writer keeps a cursor into the string's storage, grown geometrically,
// so a string kept by the caller allocates nothing once it has its size. The
// string must not be touched while the writer writes into it.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quillmar {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out), start_(out.size()), pos_(out.size()) {}
    ~JsonWriter() { finish(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Trims the string to what was written; the writer may go on afterwards.
    void finish() { out_.resize(pos_); }

    // False once a text that is not valid UTF-8, or a value that has no JSON
    // form (see fail), was written. The text is still complete JSON, but a
    // caller that stores it should refuse it.
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // A key that is one of the writer's own names: plain ASCII, written
    // without escaping.
    void key(std::string_view name) {
        char* p = reserve(name.size() + 4);
        p = sep(p);
        *p++ = '"';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '"';
        *p++ = ':';
        commit(p);
    }
    // A key that is caller data: escaped like any text.
    void text_key(std::string_view name) {
        text(name);
        char* p = reserve(1);
        *p++ = ':';
        commit(p);
    }

    void u64(uint64_t v) { integer(v); }
    void i64(int64_t v) { integer(v); }
    // Shortest text that reads back as the same float; a whole number with
    // ".0"; NaN and the infinities as null.
    void f32(float v);
    void boolean(bool v) { literal(v ? std::string_view("true") : std::string_view("false")); }
    void null() { literal("null"); }
    // A JSON string: `"` and `\` escaped, bytes below 0x20 as \b \f \n \r \t
    // or \u00XX, everything else as it is. Text that is not valid UTF-8 is
    // still written byte for byte but clears ok().
    void text(std::string_view s);

private:
    std::string& out_;
    size_t start_;
    size_t pos_;
    bool ok_ = true;

    // Room for n more bytes at the cursor; returns the cursor.
    char* reserve(size_t n) {
        if (out_.size() - pos_ < n) grow(n);
        return out_.data() + pos_;
    }
    void grow(size_t n);
    void commit(const char* p) { pos_ = static_cast<size_t>(p - out_.data()); }

    char* sep(char* p) const {
        if (pos_ == start_) return p;
        const char last = p[-1];
        if (last != '{' && last != '[' && last != ':') *p++ = ',';
        return p;
    }
    void open(char c) {
        char* p = sep(reserve(2));
        *p++ = c;
        commit(p);
    }
    void close(char c) {
        char* p = reserve(1);
        *p++ = c;
        commit(p);
    }
    void literal(std::string_view s) {
        char* p = sep(reserve(s.size() + 1));
        std::memcpy(p, s.data(), s.size());
        commit(p + s.size());
    }
    template <typename T>
    void integer(T v) {
        constexpr size_t kMax = 21;  // "-9223372036854775808" or 20 digits
        char* p = sep(reserve(kMax + 1));
        commit(std::to_chars(p, p + kMax, v).ptr);
    }
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace quillmar
