// The benchmark's scenarios pinned tick by tick: a hash of every unit's
// position, hit points and movement state and of every seat's fog grids is
// chained over the ticks and compared every 10 ticks with values recorded
// from the engine before any speed work. A faster tick must give the same
// match bit for bit; a mismatch names the first 10-tick window that differs.
//
// To print the table again (only ever for a deliberate change of the rules):
// QUILLMAR_PRINT_EXACTNESS=1 ./quillmar_tests --gtest_filter='TickExactness*'
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../../examples/scripted_bot.h"
#include "fow.h"
#include "game.h"
#include "test_support.h"

using namespace quillmar;

namespace {

// Sets how many ticks share one recorded value. The chain itself doesn't depend on it, but which
// ticks get sampled does, so changing it breaks the match between the output of play and every
// table below.
constexpr uint32_t kWindow = 10;

using quillmar::testing::Hash;

// Folds one state into one number, reading the game without changing it. The order of the feeds is
// part of the recorded values: adding, dropping or swapping a field changes every table, even when
// the match plays out the same. Floats go in by their bit pattern, so the smallest rounding
// difference shows.
uint64_t tick_hash(const Game& g) {
    Hash h;
    h.feed(uint64_t{g.tick});
    h.feed(uint64_t{g.units.size()});
    // Units are hashed in vector order, so the same units stored in another order give another
    // hash.
    for (const Unit& u : g.units) {
        h.feed(uint64_t{u.id});
        h.feed(u.x);
        h.feed(u.y);
        h.feed(u.facing);
        // The cast through int64_t extends the sign, so -1 is fed as 0xffffffffffffffff.
        h.feed(static_cast<uint64_t>(static_cast<int64_t>(u.hp)));
        h.feed(u.destination);
        // Shifting the id up by one keeps "no target" (0) apart from a target with id 0, which is
        // fed as 1.
        h.feed(u.target ? uint64_t{*u.target} + 1 : 0);
        h.feed(uint64_t{u.attack_timer});
    }
    for (const Building& b : g.buildings) h.feed(static_cast<uint64_t>(static_cast<int64_t>(b.hp)));
    for (size_t s = 0; s < g.num_players; ++s) {
        // Pointers let the loop visit both grids without copying them into the list. Each grid's
        // size is fed ahead of its cells.
        for (const VisibilityGrid* grid : {&g.visible[s], &g.explored[s]}) {
            h.feed(uint64_t{grid->cells.size()});
            for (uint8_t c : grid->cells) {
                // One FNV step per cell. Hash::feed would widen the byte to 64 bits and take eight
                // steps, which costs more and gives different hashes, so the two are not
                // interchangeable here.
                h.h ^= c;
                h.h *= 1099511628211ULL;
            }
        }
    }
    return h.h;
}

// The tests fill this by position, so reordering the fields means reordering every initialiser.
struct Scenario {
    const char* name;
    uint64_t seats;
    uint32_t units_per_seat;
    bool to_centre;  // charge to the map centre, else to the next seat's spawn
    // An upper limit, since play stops sooner if the match ends. Ticks past the last multiple of
    // kWindow are played but not compared.
    uint32_t ticks;
    std::vector<uint64_t> chain;  // the chained hash after ticks 10, 20, ...
};

// The match and orders of the benchmark's battle and melee of eight.
std::vector<uint64_t> play(const Scenario& s) {
    ScenarioConfig config;
    config.win_condition = WinCondition::EliminateAllUnits;
    config.starting_units_per_player = s.units_per_seat;
    Game g = new_game(1, 2500.0f, 2500.0f, s.seats, TerrainConfig{}, config);
    std::vector<uint64_t> out;
    Hash chain;
    // A match that ends early yields fewer values: stopping after 1105 ticks leaves 110, and the
    // last five ticks enter the chain without being pushed.
    for (uint32_t t = 0; t < s.ticks && g.is_running(); ++t) {
        // Orders are worked out from the state before the step, and the hash below is taken after
        // it, so the starting state is never hashed by itself.
        example::step_with_fog(g, s.to_centre ? example::charge_orders<example::map_centre>(g)
                                              : example::charge_orders<example::next_spawn>(g));
        // The chain is never reset, so a difference in one tick carries into the values after it,
        // and one sample per window is enough to notice it.
        chain.feed(tick_hash(g));
        // t counts from 0, so the first push comes at t = 9, after ten steps.
        if ((t + 1) % kWindow == 0) out.push_back(chain.h);
    }
    return out;
}

// Must return void, because the ASSERT macros leave the function with a plain return on failure.
void check(const Scenario& s) {
    const std::vector<uint64_t> got = play(s);
    // Printing comes before the assertions, so the full new table appears even when the old one no
    // longer matches. The variable only has to be set, whatever its value, and the comparison
    // still runs afterwards.
    if (std::getenv("QUILLMAR_PRINT_EXACTNESS") != nullptr) {
        std::printf("%s:\n", s.name);
        for (size_t k = 0; k < got.size(); ++k) {
            std::printf("0x%016llxULL,%s", static_cast<unsigned long long>(got[k]), k % 3 == 2 ? "\n" : " ");
        }
        std::printf("\n");
    }
    // Guards the indexing of s.chain below, and also catches a match that now ends in a different
    // window.
    ASSERT_EQ(got.size(), s.chain.size()) << s.name;
    for (size_t k = 0; k < got.size(); ++k) {
        // Stops at the first mismatch, because later values would mostly differ too. For k = 3 the
        // message names ticks 31..40.
        ASSERT_EQ(got[k], s.chain[k]) << s.name << ": first difference within ticks " << k * kWindow + 1 << ".."
                                      << (k + 1) * kWindow;
    }
}

}  // namespace

// Two seats, each charging at the other's spawn. 300 ticks at one value per ten need exactly 30
// entries, so the match must still be running by the end of tick 299.
TEST(TickExactness, Battle500) {
    check({"battle 2x500", 2, 500, false, 300, {
        0x4d9b2532e141421aULL, 0xb6290da3ca887c2fULL, 0x9b7217e9f7b26094ULL,
        0x808e9f5fce8e7341ULL, 0x0f869e39d3f0c8aeULL, 0x7ec5fe431a106003ULL,
        0xa9a8e9d0a706de07ULL, 0xc3d5d9d2baf9fa83ULL, 0xf1d1b06fdbb6d27bULL,
        0x4d63e9f8cf072245ULL, 0x71a0ca7949b40cf2ULL, 0xb5b1050e5784f734ULL,
        0x9acf79fa1a0102cfULL, 0xfa3bed864d0fe370ULL, 0x84d6c59a0ef3738bULL,
        0x55c4e47a81979b9dULL, 0xd665de1b34eee521ULL, 0x72017004e06c4978ULL,
        0x472d23ea92dc9eddULL, 0x5702c0c3a19473d5ULL, 0x1afddd4e66bf12c8ULL,
        0xd0e78ae41c5c3b66ULL, 0x384f8eb4cc68b66aULL, 0x051b1b777007a28fULL,
        0xf099cdf38e9d9390ULL, 0xd5c344296467c113ULL, 0x3d0a13db6c53aebaULL,
        0xd1ce8c6aa50dc6d1ULL, 0x3f3a551879b4f979ULL, 0x71edf19f7740f7f6ULL,
    }});
}

// The only scenario with to_centre set: eight seats converge on one point, and the fog part of the
// hash covers sixteen grids per tick instead of four.
TEST(TickExactness, MeleeOfEight) {
    check({"melee 8x250", 8, 250, true, 300, {
        0x713a8140b23ef19eULL, 0x9e9caae65e1011aeULL, 0x84bdf22e4e619829ULL,
        0x7ad5e55fea33d234ULL, 0x0d749beb8b4590a4ULL, 0x7f751bb756715ad6ULL,
        0xbfaa8f1f83b09da3ULL, 0x4cd7bcbf98fc0c37ULL, 0x298972937df0c7b2ULL,
        0x96232b1ae07ec598ULL, 0xc6546141223d2e96ULL, 0xf33528b8d978fbd1ULL,
        0x2fd8d92b4fc46ca9ULL, 0xe67cc143a2c491a5ULL, 0x947b9422d0a912feULL,
        0x3b0a32194cbddfcbULL, 0xc5814f3eb36c883bULL, 0x5c837f9341584845ULL,
        0x35ec5609f5625cbeULL, 0x0f085d39b0bffbf2ULL, 0x36497bfadb173da1ULL,
        0xa4b0a8a8d1c0b33bULL, 0xc9c43bbb326d668aULL, 0xdc3e0c41792aa887ULL,
        0xc9ad31fd8f486688ULL, 0xdd6d1a805fe50a44ULL, 0x1cc7b136629046e1ULL,
        0x0ec0b4d2feb1d686ULL, 0x85229a95c7aa82adULL, 0xbc32e6f480817238ULL,
    }});
}

// The large battle while every unit is alive, when flow fields dominate.
TEST(TickExactness, Battle2000) {
    // 100 ticks give ten entries.
    check({"battle 2x2000", 2, 2000, false, 100, {
        0x07ad98faa11172d3ULL, 0x8b3079128338f388ULL, 0x139bc255f83d91fdULL,
        0xbd1a52e059d02572ULL, 0x4055f086d5471062ULL, 0xe58cd42943ec60d5ULL,
        0xae699b662da0f5a3ULL, 0x0ca5fae0803919f9ULL, 0x8aad1210ff9b65c2ULL,
        0x3288c3ad9e632261ULL,
    }});
}

// The small battle to its end: the fight, the deaths and the win.
TEST(TickExactness, Battle125ToTheEnd) {
    // Here 1500 is just a ceiling. The table holds 110 values, so the match has to end after 1100
    // to 1109 ticks; a win outside that range fails the size check before any hash is compared.
    check({"battle 2x125", 2, 125, false, 1500, {
        0x9af2dd60fa1c64f4ULL, 0xabd239e78e9f1a1aULL, 0x7bc3e25d6c378e45ULL,
        0x250e2a27a5ae621dULL, 0x0d8fc9d466d51f88ULL, 0xcdc1454652383f15ULL,
        0x45394b790c6f04b9ULL, 0x2fdd5396b879a15cULL, 0xe1d677a7a4357432ULL,
        0xd531771e5ed15c42ULL, 0xd4d59a68391026e2ULL, 0x8083af009c317a22ULL,
        0x2a30fc711fe0544eULL, 0x13fbcce41d50261eULL, 0xfdeec8d330b9934aULL,
        0x39d77f484fdf53ebULL, 0xf91569255ea41a9cULL, 0xb51cbf6f1841375eULL,
        0xda5f89f22b3cc1c5ULL, 0xe6c275e220c72141ULL, 0xcc8e7f4769373a48ULL,
        0xe76027924121ddc8ULL, 0xfcbd3daaea2347bcULL, 0x520f8face5e760d6ULL,
        0x6b8da1e4c014c6c4ULL, 0xae2de373e01d25eaULL, 0xf4bd32dc3504d2b8ULL,
        0xeaf9c0caffed6148ULL, 0x9d6679baf4eb9799ULL, 0x76fd633aa44e9688ULL,
        0x7c9c9c9cf609037eULL, 0x3c8eea8d526cf9d8ULL, 0x7bedb1ea45e36016ULL,
        0xa81030245a379132ULL, 0x1541ec52f3692235ULL, 0xabcacc6a6db7d354ULL,
        0x9bf8820c05d29213ULL, 0xa8d3985384895d90ULL, 0x587282343d3b6f69ULL,
        0x994242b905b755c1ULL, 0xd67e6546ca1a250fULL, 0xc6b7b77a80af10a4ULL,
        0xb5b69c310107c4c0ULL, 0x9b63a485f3b420acULL, 0x40ffdfabba3e2e7cULL,
        0xc998734236a4f85aULL, 0xc77867cbcaf32921ULL, 0x9ae9d9d146972bfaULL,
        0xf1e08838ce2c4b7eULL, 0x0ab2ae4f4452420bULL, 0xfa9585f74b370b90ULL,
        0xb5c4cd09b6ddee82ULL, 0x2edf0e597a98e3a6ULL, 0x0880bc1621f11d9dULL,
        0xe68c14a098855180ULL, 0xe0978e9c9beecafaULL, 0x5df9245450e25bd8ULL,
        0xa5143115da783095ULL, 0xbeb71fd4f245a3c7ULL, 0x329e1f06c6e85bccULL,
        0xdf75e2a2db7c7d3cULL, 0x1b832f1fdce9db0fULL, 0x034c3bbf1db590e1ULL,
        0xc433646c0225eb86ULL, 0x1af669e262b19325ULL, 0xc678cb3f2e6af980ULL,
        0xff1b53b49b2e6f5eULL, 0xe6f0d803c056d727ULL, 0xab80788bfc4776daULL,
        0xdc489e0e0333d842ULL, 0x8f7fb8e342384699ULL, 0x0cadd5005e157161ULL,
        0x13e15c0877ecd331ULL, 0xb414be2f238fafb4ULL, 0x8a6659f70884c90dULL,
        0x08d2cfbd8e99e85eULL, 0x76270e830641f181ULL, 0xdba1160b32783456ULL,
        0xe4d34d341838a44eULL, 0xb0d0fac34f056a22ULL, 0x276853511a104f45ULL,
        0xbd85c1fdd51a5c44ULL, 0x71edb8a3955eb83eULL, 0x7bcaf04a0ac675c7ULL,
        0x012c7608b74bb572ULL, 0xa637b654aedc3502ULL, 0xdf708a9bf0a593c2ULL,
        0xdbb6c0c42c960c93ULL, 0x0a0345a45b89d373ULL, 0xaa0e18254ee325bbULL,
        0x707d6e6344b546cfULL, 0xa33618f1095326feULL, 0x03f946dbaaa03474ULL,
        0x2407deaeba34bc82ULL, 0xc29d2e6c9ad8bf51ULL, 0xf1f9e00ebb328a24ULL,
        0x2a02773b7e24a31dULL, 0x47fb369b72cee175ULL, 0xaee1d76bd7e0f583ULL,
        0x39a6b3b61779cbf2ULL, 0xd640b64dd4c34bb0ULL, 0x9b2b92e3fa84e26dULL,
        0xffa23a96a898cb22ULL, 0x2defb5d987ed653eULL, 0xed731a99c15cd294ULL,
        0x5ff4f1251a495336ULL, 0xeac4ee0d3125ee51ULL, 0x32ecbddc9e1aa03aULL,
        0x9d8a5a010b856eaaULL, 0xac2932a351d0c0a7ULL,
    }});
}
