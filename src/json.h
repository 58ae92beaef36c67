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

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillmar {

namespace json_detail {

// Number of decimal digits of v.
inline size_t digit_count(uint64_t v) {
    size_t n = 1;
    while (v >= 10000) {
        v /= 10000;
        n += 4;
    }
    return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

// Decimal digits of v at p, two at a time from a table; returns the end.
// Most numbers written are below 1000 (ids, hit points, kinds, seats): those
// take no loop.
inline char* write_integer(char* p, uint64_t v) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    if (v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (v < 100) {
        std::memcpy(p, kPairs + 2 * v, 2);
        return p + 2;
    }
    if (v < 1000) {
        *p = static_cast<char>('0' + v / 100);
        std::memcpy(p + 1, kPairs + 2 * (v % 100), 2);
        return p + 3;
    }
    char* const end = p + digit_count(v);
    char* q = end;
    while (v >= 100) {
        const auto r = static_cast<size_t>(v % 100) * 2;
        v /= 100;
        *--q = kPairs[r + 1];
        *--q = kPairs[r];
    }
    if (v >= 10) {
        const auto r = static_cast<size_t>(v) * 2;
        *--q = kPairs[r + 1];
        *--q = kPairs[r];
    } else {
        *--q = static_cast<char>('0' + v);
    }
    return end;
}

inline char* write_integer(char* p, int64_t v) {
    if (v >= 0) return write_integer(p, static_cast<uint64_t>(v));
    *p++ = '-';
    // Negated in unsigned arithmetic, so INT64_MIN stays exact.
    return write_integer(p, 0 - static_cast<uint64_t>(v));
}

// Longest integer text: "-9223372036854775808" or 20 digits.
inline constexpr size_t kMaxIntegerText = 21;

// Raw pieces for JsonWriter::raw: each writes at p and returns the end.
template <size_t N>
inline char* put(char* p, const char (&literal)[N]) {
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}
inline char* put_bool(char* p, bool v) {
    if (v) {
        std::memcpy(p, "true", 4);
        return p + 4;
    }
    std::memcpy(p, "false", 5);
    return p + 5;
}

}  // namespace json_detail

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out), start_(out.size()) { point_at(start_); }
    ~JsonWriter() { finish(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Trims the string to what was written; the writer may go on afterwards.
    void finish() {
        const size_t pos = position();
        out_.resize(pos);
        point_at(pos);
    }

    // False once a text that is not valid UTF-8, or a value that has no JSON
    // form (see fail), was written. The text is still complete JSON, but a
    // caller that stores it should refuse it.
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // A list: write(*this, item) for each item in order.
    // Integer lists (json_u64, json_i64) are written under one capacity
    // check.
    template <typename Seq, typename Write>
    void array(const Seq& items, Write write);

    // A key that is one of the writer's own names: plain ASCII, written
    // without escaping. A literal's length is known here, so the copy is a
    // few fixed moves.
    template <size_t N>
    void key(const char (&name)[N]) {
        put_key(name, N - 1);
    }
    void key(std::string_view name) { put_key(name.data(), name.size()); }
    // A key that is caller data: escaped like any text.
    void text_key(std::string_view name) {
        text(name);
        char* p = reserve(1);
        *p++ = ':';
        commit(p);
    }

    // Several tokens under one capacity check, for records written whole:
    // room for `room` bytes after the separator the first token needs, at
    // the returned cursor. Write there with json_detail's pieces (and
    // write_float_text), never more than `room` bytes, then hand the end to
    // commit_raw.
    char* raw(size_t room) { return sep(reserve(room + 1)); }
    void commit_raw(char* p) { commit(p); }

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
    // The cursor and the end of the string's storage, and where this writer
    // started: plain pointers, so a token costs no reloads of the string.
    char* first_ = nullptr;
    char* cur_ = nullptr;
    char* end_ = nullptr;
    bool ok_ = true;

    size_t position() const { return static_cast<size_t>(cur_ - out_.data()); }
    void point_at(size_t pos) {
        char* const data = out_.data();
        first_ = data + start_;
        cur_ = data + pos;
        end_ = data + out_.size();
    }

    // Room for n more bytes at the cursor; returns the cursor.
    char* reserve(size_t n) {
        if (static_cast<size_t>(end_ - cur_) < n) grow(n);
        return cur_;
    }
    void grow(size_t n);
    void commit(char* p) { cur_ = p; }

    char* sep(char* p) const {
        if (p == first_) return p;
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
    void put_key(const char* name, size_t n) {
        char* p = sep(reserve(n + 4));
        *p++ = '"';
        std::memcpy(p, name, n);
        p += n;
        *p++ = '"';
        *p++ = ':';
        commit(p);
    }
    template <typename T>
    void integer(T v) {
        char* p = sep(reserve(json_detail::kMaxIntegerText + 1));
        commit(json_detail::write_integer(p, v));
    }

};

// Element writers for JsonWriter::array.
inline constexpr auto json_u64 = [](JsonWriter& w, uint64_t v) { w.u64(v); };
inline constexpr auto json_i64 = [](JsonWriter& w, int64_t v) { w.i64(v); };
inline constexpr auto json_f32 = [](JsonWriter& w, float v) { w.f32(v); };
inline constexpr auto json_bool = [](JsonWriter& w, bool v) { w.boolean(v); };
inline constexpr auto json_str = [](JsonWriter& w, std::string_view v) { w.text(v); };

template <typename Seq, typename Write>
void JsonWriter::array(const Seq& items, Write write) {
    constexpr bool kUnsigned = std::is_same_v<Write, std::decay_t<decltype(json_u64)>>;
    constexpr bool kSigned = std::is_same_v<Write, std::decay_t<decltype(json_i64)>>;
    if constexpr (kUnsigned || kSigned) {
        char* p = raw(2 + std::size(items) * (json_detail::kMaxIntegerText + 1));
        *p++ = '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first) *p++ = ',';
            first = false;
            if constexpr (kUnsigned) {
                p = json_detail::write_integer(p, static_cast<uint64_t>(item));
            } else {
                p = json_detail::write_integer(p, static_cast<int64_t>(item));
            }
        }
        *p++ = ']';
        commit_raw(p);
    } else {
        begin_array();
        for (const auto& item : items) write(*this, item);
        end_array();
    }
}

// The text that `write(JsonWriter&)` writes, in a fresh string.
template <typename Write>
std::string json_text(Write write) {
    std::string out;
    JsonWriter w(out);
    write(w);
    w.finish();
    return out;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace quillmar
