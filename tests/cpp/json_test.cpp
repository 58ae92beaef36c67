/*
 * Checks the text JsonWriter produces and the UTF-8 test that goes with it. Short cases pass a
 * lambda to json_text and compare the string it returns; cases about appending, reused storage or
 * ok() build a writer over a string of their own. Floats and strings are also read back through
 * std::from_chars and nlohmann::json, so the writer is not judged by hand-written texts alone.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "rng.h"

namespace quillmar {
namespace {

std::string float_text(float v) {
    return json_text([&](JsonWriter& w) { w.f32(v); });
}

TEST(JsonWriter, FloatsAreShortestWithWholeNumbersPlain) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        const char* want;
    };
    // For fractions the shorter form wins: 1e-04 takes five characters, 0.0001 six. Whole numbers
    // stay plain even where an exponent is shorter, so 100000 does not become 1e+05. NaN and the
    // infinities turn into null because JSON has no spelling for them.
    const Case cases[] = {
        {0.1f, "0.1"},
        {2500.0f, "2500.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {250.5f, "250.5"},
        {0.55f, "0.55"},
        {100000.0f, "100000.0"},
        {-1.0f, "-1.0"},
        {1e-4f, "1e-04"},
        {1.5e-5f, "1.5e-05"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(float_text(c.v), c.want) << c.want;
}

TEST(JsonWriter, EveryFiniteFloatReadsBackBitIdentical) {
    GameRng rng = GameRng::from_seed(7);
    auto check = [](float v) {
        const std::string s = float_text(v);
        float back = 0.0f;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), back);
        ASSERT_EQ(r.ec, std::errc()) << s;
        ASSERT_EQ(r.ptr, s.data() + s.size()) << s;
        // Bits are compared because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v)) << s;
        // An exponent is never followed by ".0".
        if (const size_t e = s.find('e'); e != std::string::npos) {
            ASSERT_EQ(s.find('.', e), std::string::npos) << s;
        }
    };
    check(std::numeric_limits<float>::max());
    check(-std::numeric_limits<float>::max());
    check(std::numeric_limits<float>::min());
    check(std::numeric_limits<float>::denorm_min());
    for (int i = 0; i < 200000; ++i) {
        // Raw random bits reach tiny, huge and subnormal values alike; patterns with all exponent
        // bits set are NaN or infinity and are skipped.
        const float v = std::bit_cast<float>(rng.next_u32());
        if (std::isfinite(v)) check(v);
    }
}

TEST(JsonWriter, IntegersExactAtEveryWidth) {
    const uint8_t byte = 255;
    const int8_t minus_one = -1;
    EXPECT_EQ(json_text([&](JsonWriter& w) { w.u64(byte); }), "255");
    EXPECT_EQ(json_text([&](JsonWriter& w) { w.i64(minus_one); }), "-1");
    EXPECT_EQ(json_text([](JsonWriter& w) { w.u64(UINT64_MAX); }), "18446744073709551615");
    // Above INT64_MAX and too long for a double's 53-bit mantissa, so a detour through either type
    // would change the digits.
    EXPECT_EQ(json_text([](JsonWriter& w) { w.u64(11830269195807289885ULL); }), "11830269195807289885");
    EXPECT_EQ(json_text([](JsonWriter& w) { w.i64(INT64_MIN); }), "-9223372036854775808");
    EXPECT_EQ(json_text([](JsonWriter& w) { w.u64(0); }), "0");
}

TEST(JsonWriter, SeparatorsFollowStructure) {
    const std::string s = json_text([](JsonWriter& w) {
        w.begin_object();
        w.key("a");
        w.begin_array();
        w.end_array();
        w.key("b");
        w.begin_object();
        w.end_object();
        // Closing the empty object must bring back the outer object's state, or the comma before
        // this key would go missing.
        w.key("c");
        w.begin_array();
        w.boolean(true);
        w.null();
        w.begin_array();
        w.u64(1);
        w.i64(-2);
        w.end_array();
        w.begin_object();
        w.key("d");
        w.boolean(false);
        w.end_object();
        w.end_array();
        w.end_object();
    });
    EXPECT_EQ(s, R"({"a":[],"b":{},"c":[true,null,[1,-2],{"d":false}]})");
}

TEST(JsonWriter, AppendsAfterWhatTheStringHolds) {
    std::string out = "[7";
    {
        JsonWriter w(out);
        w.u64(8);  // the first token of this writer takes no comma
    }
    EXPECT_EQ(out, "[78");
    out.reserve(4096);
    out.clear();
    const char* storage = out.data();
    {
        JsonWriter w(out);
        for (int i = 0; i < 100; ++i) w.f32(1.5f);
    }
    // Each 1.5 takes three characters, with 99 commas between them: 300 + 99 = 399, well inside
    // the reserved 4096.
    EXPECT_EQ(out.size(), 100 * 4 - 1);
    EXPECT_EQ(out.data(), storage);  // the kept capacity served, no new storage
}

TEST(JsonWriter, TextsEscapeAndParseBackEqual) {
    struct Case {
        std::string_view in;
        std::string_view want;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of "\0" at 1; built from a plain pointer, the view would end
    // at the NUL and be empty.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f"sv, R"("\u0001\u001f")"},
        {"\0"sv, R"("\u0000")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
        {"\xf0\x9f\x8e\xb2", "\"\xf0\x9f\x8e\xb2\""},
    };
    for (const Case& c : cases) {
        std::string out;
        JsonWriter w(out);
        w.text(c.in);
        w.finish();
        EXPECT_TRUE(w.ok());
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), c.in);
    }
}

TEST(JsonWriter, InvalidUtf8ClearsOk) {
    using namespace std::string_view_literals;
    // In order: a byte UTF-8 never uses, a lead byte without its continuation, a stray
    // continuation, two overlong forms, a surrogate, a code point above U+10FFFF, and a four-byte
    // sequence cut short.
    const std::string_view bad[] = {
        "\xff"sv, "\xc3"sv, "a\x80"sv, "\xc0\xaf"sv, "\xe0\x80\xaf"sv, "\xed\xa0\x80"sv, "\xf4\x90\x80\x80"sv,
        "\xf0\x9f\x8e"sv,
    };
    for (std::string_view s : bad) {
        EXPECT_FALSE(is_valid_utf8(s));
        std::string out;
        JsonWriter w(out);
        w.text_key(s);
        EXPECT_FALSE(w.ok());
    }
    EXPECT_TRUE(is_valid_utf8("\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf"));
}

}  // namespace
}  // namespace quillmar
