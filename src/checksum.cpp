#include "checksum.h"

#include <algorithm>
#include <array>
#include <bit>

#include "game.h"

namespace quillmar {

namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// 64-bit FNV-1a fed whole 64-bit values, least significant byte first.
struct Fnv64 {
    uint64_t h = kFnvOffsetBasis;

    void feed(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xffU;
            h *= kFnvPrime;  // unsigned: wraps modulo 2^64
        }
    }
};

uint64_t widen(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
uint64_t bits(float v) { return std::bit_cast<uint32_t>(v); }

constexpr size_t kMaxHashed = 8;  // values hashed per record, at most
using Row = std::array<uint64_t, kMaxHashed>;

// Hashes every record's N values in ascending order of the whole value tuple.
// The tuple starts with the sort key, so this is the key order, and records
// whose keys tie are still ordered independently of their list position.
template <size_t N, typename Record, typename Values>
void feed_sorted(Fnv64& fnv, std::vector<Row>& rows, const std::vector<Record>& records, Values values) {
    static_assert(N <= kMaxHashed);
    rows.clear();
    for (const Record& r : records) {
        const std::array<uint64_t, N> v = values(r);
        Row row{};  // unused tail stays 0 and cannot change the order
        std::copy(v.begin(), v.end(), row.begin());
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    for (const Row& row : rows) {
        for (size_t i = 0; i < N; ++i) fnv.feed(row[i]);
    }
}

}  // namespace

uint64_t compute_checksum(const Game& game) {
    if (game.num_players > kMaxSeats) fault("seat count out of range");
    Fnv64 fnv;
    std::vector<Row> rows;
    fnv.feed(game.tick);
    for (size_t s = 0; s < game.num_players; ++s) fnv.feed(widen(game.resources[s]));

    feed_sorted<8>(fnv, rows, game.units, [](const Unit& u) {
        return std::array<uint64_t, 8>{u.id, u.owner, static_cast<uint64_t>(u.unit_type), widen(u.hp),
                                       bits(u.x), bits(u.y), u.attack_cooldown, u.attack_timer};
    });
    feed_sorted<4>(fnv, rows, game.buildings, [](const Building& b) {
        return std::array<uint64_t, 4>{b.id, widen(b.hp), b.spawn_progress, b.spawn_toggle ? 1U : 0U};
    });
    feed_sorted<4>(fnv, rows, game.stars, [](const Star& s) {
        return std::array<uint64_t, 4>{s.id, widen(s.hp), bits(s.x), bits(s.y)};
    });
    // Keyed by the bit patterns of x and y and the ticks left, compared as
    // unsigned integers: negative coordinates sort after positive ones.
    feed_sorted<4>(fnv, rows, game.projectiles, [](const Projectile& p) {
        return std::array<uint64_t, 4>{bits(p.position.x), bits(p.position.y), p.ticks_left, widen(p.damage)};
    });
    return fnv.h;
}

void begin_replay_recording(Game& game) {
    game.replay_frames.emplace();
    game.checksums.emplace();
}

std::vector<std::pair<uint32_t, uint64_t>> take_checksums(Game& game) {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    if (game.checksums) out.swap(*game.checksums);
    game.checksums.emplace();
    return out;
}

std::vector<ReplayFrame> end_replay_recording(Game& game) {
    game.checksums.reset();
    std::vector<ReplayFrame> out;
    if (game.replay_frames) out.swap(*game.replay_frames);
    game.replay_frames.reset();
    return out;
}

}  // namespace quillmar
