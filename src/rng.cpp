/*
 * Turns a 64-bit seed into a reproducible stream of 32-bit words and shapes those words into
 * floats and bounded integers. A small generator expands the seed into a key, and ChaCha blocks
 * made from that key and a rising counter are used up word by word. The helpers all draw through
 * next_u32, so changing how many words one takes shifts every later result.
 */
#include "rng.h"

#include <bit>
#include <cstring>

namespace quillmar {

namespace {

constexpr uint64_t kPcgMul = 6364136223846793005ULL;
constexpr uint64_t kPcgInc = 11634580027462260723ULL;

uint32_t pcg32_next(uint64_t& state) {
    // The state steps before the output is formed, so the seed itself is never used as output
    // state.
    state = state * kPcgMul + kPcgInc;
    const uint64_t s = state;
    const auto xorshifted = static_cast<uint32_t>(((s >> 18U) ^ s) >> 27U);
    const auto rot = static_cast<uint32_t>(s >> 59U);
    return std::rotr(xorshifted, static_cast<int>(rot));
}

inline void quarter(std::array<uint32_t, 16>& x, size_t a, size_t b, size_t c, size_t d) {
    x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 16);
    x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 12);
    x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 8);
    x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<uint32_t, 16> chacha8_block(const std::array<uint32_t, 8>& key, uint64_t counter) {
    std::array<uint32_t, 16> in{};
    in[0] = 0x61707865U;  // "expand 32-byte k"
    in[1] = 0x3320646eU;
    in[2] = 0x79622d32U;
    in[3] = 0x6b206574U;
    for (int i = 0; i < 8; ++i) in[static_cast<size_t>(4 + i)] = key[static_cast<size_t>(i)];
    in[12] = static_cast<uint32_t>(counter);
    in[13] = static_cast<uint32_t>(counter >> 32U);
    in[14] = 0;
    in[15] = 0;
    std::array<uint32_t, 16> x = in;
    for (int round = 0; round < 8; round += 2) {
        quarter(x, 0, 4, 8, 12);
        quarter(x, 1, 5, 9, 13);
        quarter(x, 2, 6, 10, 14);
        quarter(x, 3, 7, 11, 15);
        quarter(x, 0, 5, 10, 15);
        quarter(x, 1, 6, 11, 12);
        quarter(x, 2, 7, 8, 13);
        quarter(x, 3, 4, 9, 14);
    }
    // Adding the input back keeps the rounds from being run backwards to the key.
    for (size_t i = 0; i < 16; ++i) x[i] += in[i];
    return x;
}

GameRng GameRng::from_seed(uint64_t seed) {
    std::array<uint32_t, 8> key{};
    uint64_t state = seed;
    for (auto& word : key) word = pcg32_next(state);
    return from_key(key);
}

GameRng GameRng::from_key(const std::array<uint32_t, 8>& key) {
    GameRng rng;
    rng.key = key;
    return rng;
}

uint32_t GameRng::next_u32() {
    // The index starts at 16, so the first draw makes block 0 and the seventeenth makes block 1.
    if (index >= 16) {
        block = chacha8_block(key, block_counter);
        ++block_counter;
        index = 0;
    }
    return block[index++];
}

float GameRng::gen_range_f32(float lo, float hi) {
    // A draw of 0x80000000 gives 1.5, hence 15 for the range 10 to 20. Rounding in the last
    // addition can reach hi: the largest draw for 16 to 17 gives 17.
    const uint32_t bits = (next_u32() >> 9U) | 0x3f800000U;
    const float one_two = std::bit_cast<float>(bits);
    const float unit = one_two - 1.0f;
    const float scale = hi - lo;
    const float scaled = unit * scale;
    return scaled + lo;
}

float GameRng::gen_unit_f32() {
    const uint32_t top = next_u32() >> 8U;
    return static_cast<float>(top) * 5.9604644775390625e-8f;  // 2^-24
}

uint32_t GameRng::gen_below(uint32_t n) {
    if (n == 0) return 0;
    const uint64_t product = static_cast<uint64_t>(next_u32()) * n;
    auto result = static_cast<uint32_t>(product >> 32U);
    const auto low = static_cast<uint32_t>(product);
    // The second draw's high word is at most n - 1, so only a low word above 2^32 - n can carry.
    // The largest first draw leaves exactly 2^32 - n, so the result stays below n.
    if (low > 0U - n) {
        const uint64_t second = static_cast<uint64_t>(next_u32()) * n;
        const auto second_high = static_cast<uint32_t>(second >> 32U);
        const uint32_t sum = low + second_high;
        if (sum < low) ++result;  // carry
    }
    return result;
}

uint32_t GameRng::gen_range_u32(uint32_t lo, uint32_t hi) {
    if (lo >= hi) return lo;
    return lo + gen_below(hi - lo);
}

}  // namespace quillmar
