// The match random stream: ChaCha with 8 rounds keyed from a 64-bit seed.
// Every random draw of a match goes through one of these, so the draw rules
// below are part of the game's rules.
#pragma once

#include <array>
#include <cstdint>

namespace quillmar {

struct GameRng {
    std::array<uint32_t, 8> key{};
    uint64_t block_counter = 0;          // next block to generate
    std::array<uint32_t, 16> block{};    // current keystream block
    uint32_t index = 16;                 // next unused word of `block`

    // Key words from PCG32 (XSH-RR) started at state = seed.
    static GameRng from_seed(uint64_t seed);
    // Key given directly (used by the known-answer tests).
    static GameRng from_key(const std::array<uint32_t, 8>& key);

    uint32_t next_u32();
    // 23 random bits as the mantissa of a float in [1, 2), minus 1, scaled:
    // lo + u * (hi - lo).
    float gen_range_f32(float lo, float hi);
    // Top 24 bits of one draw times 2^-24, in [0, 1).
    float gen_unit_f32();
    // Integer in [0, n) by the widening-multiply rule; n == 0 returns 0
    // without drawing.
    uint32_t gen_below(uint32_t n);
    // Integer in [lo, hi); lo >= hi returns lo without drawing.
    uint32_t gen_range_u32(uint32_t lo, uint32_t hi);

    friend bool operator==(const GameRng&, const GameRng&) = default;
};

// One raw ChaCha8 block for a key, counter and zero nonce.
std::array<uint32_t, 16> chacha8_block(const std::array<uint32_t, 8>& key, uint64_t counter);

}  // namespace quillmar
