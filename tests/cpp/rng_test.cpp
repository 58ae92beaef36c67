/*
 * Checks the random generator against recorded vectors and against its own raw words. The vector
 * tests read a JSON file for the first cipher block and for each seed's key and opening words. The
 * sampling tests run two generators from one seed: one hands out raw words, the other turns the
 * same words into floats or bounded integers. Comparing the pair afterwards shows how many words a
 * sampler consumed.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cstdio>
#include <fstream>

#include "rng.h"

using namespace quillmar;

namespace {

nlohmann::json load_vectors() {
    std::ifstream in(QUILLMAR_DATA_DIR "/gamerng.json");
    EXPECT_TRUE(in.good());
    return nlohmann::json::parse(in);
}

}  // namespace

TEST(GameRng, ZeroKeyBlockMatchesChaCha8) {
    const auto v = load_vectors();
    const auto block = chacha8_block({}, 0);
    std::string hex;
    char buf[3];
    for (uint32_t w : block) {
        for (int b = 0; b < 4; ++b) {
            // Bytes are printed lowest first, so the word 0x01020304 becomes "04030201".
            std::snprintf(buf, sizeof buf, "%02x", (w >> (8 * b)) & 0xffU);
            hex += buf;
        }
    }
    EXPECT_EQ(hex, v["zero_key_block0_hex"].get<std::string>());
}

TEST(GameRng, SeedStreamsMatchVectors) {
    const auto v = load_vectors();
    ASSERT_FALSE(v["streams"].empty());
    for (const auto& s : v["streams"]) {
        const auto seed = s["seed"].get<uint64_t>();
        GameRng rng = GameRng::from_seed(seed);
        const auto key = s["key_words"].get<std::vector<uint32_t>>();
        EXPECT_EQ(std::vector<uint32_t>(rng.key.begin(), rng.key.end()), key) << "seed " << seed;
        const auto words = s["first_words"].get<std::vector<uint32_t>>();
        for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(rng.next_u32(), words[i]) << "seed " << seed << " word " << i;
    }
}

TEST(GameRng, SamplingRules) {
    // Each rule checked against the raw word it consumes.
    GameRng raw = GameRng::from_seed(42);
    GameRng rng = GameRng::from_seed(42);

    const uint32_t w0 = raw.next_u32();
    const float unit = rng.gen_unit_f32();
    EXPECT_EQ(unit, static_cast<float>(w0 >> 8) / 16777216.0f);

    const uint32_t w1 = raw.next_u32();
    const float ranged = rng.gen_range_f32(10.0f, 30.0f);
    // The word's top 23 bits fill the mantissa of a float in [1, 2); subtracting 1 gives [0, 1),
    // which is then scaled by 30 - 10 = 20.
    const float mant = std::bit_cast<float>((w1 >> 9) | 0x3f800000U) - 1.0f;
    EXPECT_EQ(ranged, mant * 20.0f + 10.0f);
    EXPECT_GE(ranged, 10.0f);
    EXPECT_LT(ranged, 30.0f);

    const uint32_t w2 = raw.next_u32();
    const uint32_t below = rng.gen_below(100);
    // The high half of the 64-bit product is the result: w2 = 2^31 gives 50.
    EXPECT_EQ(below, static_cast<uint32_t>((static_cast<uint64_t>(w2) * 100) >> 32));
    EXPECT_EQ(rng, raw) << "n = 100 rarely needs a second draw; this seed's word does not";
}

TEST(GameRng, BelowTakesSecondDrawWhenLowHalfIsHigh) {
    // n = 2^32 - 1: the low half of w * n is 2^32 - w (for w > 0), which
    // exceeds 2^32 - n = 1 unless w is 0 or 1, so a second draw is made.
    GameRng raw = GameRng::from_seed(7);
    GameRng rng = GameRng::from_seed(7);
    const uint32_t n = 0xffffffffU;
    const uint64_t a = static_cast<uint64_t>(raw.next_u32()) * n;
    const uint64_t b = static_cast<uint64_t>(raw.next_u32()) * n;
    auto expected = static_cast<uint32_t>(a >> 32);
    const auto low = static_cast<uint32_t>(a);
    // A 32-bit sum smaller than its addend has wrapped, which means a carry into the result.
    if (low + static_cast<uint32_t>(b >> 32) < low) ++expected;
    EXPECT_EQ(rng.gen_below(n), expected);
    EXPECT_EQ(rng, raw);
}

TEST(GameRng, DegenerateRangesDrawNothing) {
    GameRng rng = GameRng::from_seed(3);
    const GameRng before = rng;
    EXPECT_EQ(rng.gen_below(0), 0U);
    EXPECT_EQ(rng.gen_range_u32(5, 5), 5U);
    // Equality of the whole state proves that no word was drawn.
    EXPECT_EQ(rng, before);
}
