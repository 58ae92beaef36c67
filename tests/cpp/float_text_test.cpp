/*
 * Checks write_float_text against reference_float_text on chosen edge values and on a strided
 * sweep of the 32-bit patterns, and against a few literal strings. The edge values compare as
 * strings, so a mismatch prints both texts; the sweep compares views of stack buffers, split into
 * shards. The literals are needed because agreement alone would pass a mistake that both writers
 * share.
 */
#include "float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "float_text_reference.h"

namespace quillmar {
namespace {

std::string text_of(float v) {
    char buf[kMaxFloatText];
    // The writer returns one past its last character, and the string copies that range, so no
    // terminator is needed.
    return {buf, write_float_text(buf, v)};
}

std::string reference_of(float v) {
    char buf[kMaxFloatText];
    return {buf, reference_float_text(buf, v)};
}

// The values where formatting changes form or width, with both neighbours.
std::vector<float> edge_cases() {
    using L = std::numeric_limits<float>;
    std::vector<float> base = {0.0f, L::denorm_min(), 2 * L::denorm_min(), L::min(), L::max(), L::epsilon(),
                               std::nextafter(L::min(), 0.0f), L::infinity(), L::quiet_NaN(), L::signaling_NaN(),
                               std::bit_cast<float>(0x7FC12345u), 8388608.0f, 16777216.0f, 9.2233720e18f,
                               1.8446744e19f, 1e19f, 1e20f, 1e38f, 0.1f, 0.2f, 0.3f, 1.5e-4f, 1.5e-5f, 2500.0f};
    // From the smallest subnormal, 2^-149, to 2^127, the largest power of two a float holds.
    for (int k = -149; k <= 127; ++k) base.push_back(std::ldexp(1.0f, k));
    for (int k = -45; k <= 38; ++k) base.push_back(std::strtof(("1e" + std::to_string(k)).c_str(), nullptr));
    std::vector<float> out;
    for (const float v : base) {
        for (const float s : {v, -v}) {
            out.push_back(s);
            if (std::isfinite(s)) {
                out.push_back(std::nextafter(s, L::infinity()));
                out.push_back(std::nextafter(s, -L::infinity()));
            }
        }
    }
    return out;
}

TEST(FloatText, EdgeCasesMatchTheReference) {
    for (const float v : edge_cases())
        ASSERT_EQ(text_of(v), reference_of(v)) << "bits 0x" << std::hex << std::bit_cast<uint32_t>(v);
}

TEST(FloatText, FormsOfEachKind) {
    struct Case {
        float v;
        const char* want;
    };
    // The shorter form wins and a tie goes to plain decimals: 1e-4 needs five characters as 1e-04
    // but six as 0.0001, while 1.5e-4 needs seven either way.
    const Case cases[] = {
        {1e-3f, "0.001"},         {1e-4f, "1e-04"},
        {1.5e-4f, "0.00015"},     {1.5e-5f, "1.5e-05"},
        {-0.0f, "-0.0"},          {1234.5f, "1234.5"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {1e20f, "100000002004087734272.0"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.v), c.want) << c.want;
}

// Every 97th bit pattern, in shards that ctest can run side by side. The
// full comparison over all 2^32 patterns is tools/float_text_exhaustive.
constexpr uint64_t kStride = 97;
constexpr int kShards = 8;

class FloatTextStrided : public testing::TestWithParam<int> {};

TEST_P(FloatTextStrided, MatchesTheReference) {
    const uint64_t span = (uint64_t{1} << 32) / kShards;
    const uint64_t first = span * static_cast<uint64_t>(GetParam());
    // Rounds up to a multiple of the stride, so the shards together visit each multiple once:
    // shard 1 begins at 536870912 and starts with 536870944. The counter has 64 bits because the
    // last shard ends at 2^32.
    uint64_t b = (first + kStride - 1) / kStride * kStride;
    for (; b < first + span; b += kStride) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(b));
        char got[kMaxFloatText];
        char want[kMaxFloatText];
        const std::string_view g(got, static_cast<size_t>(write_float_text(got, v) - got));
        const std::string_view w(want, static_cast<size_t>(reference_float_text(want, v) - want));
        if (g != w) FAIL() << "bits 0x" << std::hex << b << ": got " << g << ", want " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, FloatTextStrided, testing::Range(0, kShards));

}  // namespace
}  // namespace quillmar
