// What users read of a match, pinned byte for byte: every seat's JSON
// observation and NumPy arrays at every tick of a four-seat AI match, and the
// replay files saved from it. Hashes are chained over the ticks and compared
// every 100 ticks with values recorded before the engine and JSON writer speed
// work; a faster engine or writer must give the same bytes.
//
// To print the table again (only ever for a deliberate change of the output):
// QUILLMAR_PRINT_OUTPUT_PINS=1 ./quillmar_tests --gtest_filter='OutputPins*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bot_obs.h"
#include "env_replay.h"
#include "env_state.h"
#include "item.h"
#include "numpy_fill.h"

namespace quillmar {
namespace {

// The length of the pinned tables follows from these two steps: 3000 ticks give 30 pins for the
// JSON, 30 for the arrays and 3 for the replays. Changing either step means recording the tables
// again.
constexpr uint32_t kWindow = 100;
constexpr uint32_t kReplayEvery = 1000;

// A running 64-bit FNV-1a hash: each byte is xored in before the multiplication, so the result
// depends on the order of the bytes as well as their values. The state is never reset, which lets
// one chain cover many calls.
struct Chain {
    uint64_t h = 14695981039346656037ULL;
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ULL;
        }
    }
    void text(std::string_view s) {
        // The length goes in first so that the boundaries between texts count: "ab" then "c"
        // hashes differently from "a" then "bc". It is hashed as it lies in memory, so the pins
        // depend on the machine's byte order.
        const uint64_t n = s.size();
        bytes(&n, sizeof n);
        bytes(s.data(), s.size());
    }
};

// The tests fill this by position and all three members have the same type, so swapping two of
// them would still compile but compare the wrong tables.
struct Pins {
    std::vector<uint64_t> json;    // chained observation texts of every seat, per window
    std::vector<uint64_t> arrays;  // chained NumPy arrays of every seat, per window
    std::vector<uint64_t> replay;  // each saved replay file
};

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that could not be opened gives an empty string here, not an error; the caller notices
    // a failed save through its own check.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A four-seat match played by the built-in AI in every seat, recording, with
// a replay saved every 1000 ticks; `no_fow` plays it with no fog.
Pins play(bool no_fow, uint32_t ticks) {
    EnvOptions o;
    o.num_players = 4;
    o.ai_seats = std::vector<uint64_t>{0, 1, 2, 3};
    o.starting_resources = 4000;
    o.no_fow = no_fow;
    o.max_units = 64;
    EnvState env = new_env_state(o);
    env.recording = true;
    reset_series(env, 5);
    // Items lying about from the start, so the observations list dropped items
    // and the seats that pick them up carry buffs.
    GameRng loot = GameRng::from_seed(99);
    Game& g = *env.game;
    // Lays the 24 items out on a grid of six columns and four rows, each shifted by up to 40. For
    // k = 23 that is column 5, row 3, with a base point of (2350, 2250). Tiers cycle through 0, 1,
    // 2. The loot roll, x and y are drawn in separate statements, which fixes their order and so
    // the pinned positions.
    for (uint32_t k = 0; k < 24; ++k) {
        const auto [item, rarity] = roll_loot(loot, static_cast<StarTier>(k % 3));
        const float x = 150.0f + static_cast<float>(k % 6) * 440.0f + loot.gen_range_f32(0.0f, 40.0f);
        const float y = 150.0f + static_cast<float>(k / 6) * 700.0f + loot.gen_range_f32(0.0f, 40.0f);
        // The id comes from the game's own counter, so entities that take theirs from it later
        // cannot get the same one.
        g.dropped_items.push_back(DroppedItem{g.next_entity_id++, x, y, item, rarity});
    }

    const std::array<size_t, 8> sizes = obs_sizes(env.max_units);
    std::array<std::vector<float>, 8> arrays;
    for (size_t k = 0; k < 8; ++k) arrays[k].resize(sizes[k]);
    // The fog flag and the process id in the name keep the two tests, and test processes running
    // at the same time, out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quillmar_output_pins_" + std::to_string(no_fow) + "_" +
                                       std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    Pins pins;
    // Neither chain is restarted between windows: pin k covers every tick from 1 to (k + 1) * 100.
    // One changed byte therefore alters its own window's pin and, in practice, all later ones,
    // which is why only the first difference is worth reporting.
    Chain json, numpy;
    // The observation is reused for every seat and tick, so anything left over from the seat
    // before would show up in the hash.
    BotGameObs obs;
    std::string text;
    for (uint32_t t = 1; t <= ticks; ++t) {
        // No actions are passed in, as every seat is in ai_seats.
        play_tick(env, {});
        for (size_t seat = 0; seat < env.num_players; ++seat) {
            build_bot_obs_into(*env.game, seat, obs);
            text.clear();
            serialize_bot_game_obs(obs, text);
            json.text(text);
            // Slots that the fill leaves untouched must hash as zero, not as what the previous
            // seat had there.
            for (std::vector<float>& a : arrays) std::fill(a.begin(), a.end(), 0.0f);
            fill_numpy_obs(env, seat, {arrays[0].data(), arrays[1].data(), arrays[2].data(), arrays[3].data(),
                                       arrays[4].data(), arrays[5].data(), arrays[6].data(), arrays[7].data()});
            // Hashes the raw float bits, so even 0.0 and -0.0 count as different. No length is
            // needed, since the array sizes stay fixed for the whole match.
            for (const std::vector<float>& a : arrays) numpy.bytes(a.data(), a.size() * sizeof(float));
        }
        if (t % kWindow == 0) {
            pins.json.push_back(json.h);
            pins.arrays.push_back(numpy.h);
        }
        if (t % kReplayEvery == 0) {
            const std::filesystem::path path = dir / ("replay_" + std::to_string(t) + ".json");
            // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void
            // and this one returns the pins.
            EXPECT_TRUE(save_env_replay(env, path, R"({"who":"pins"})"));
            // A fresh chain for each file, so a replay pin depends on that file alone, unlike the
            // running pins above.
            Chain file;
            file.text(file_text(path));
            pins.replay.push_back(file.h);
        }
    }
    std::filesystem::remove_all(dir);
    // The pins are only worth their bytes while the match is still being played.
    EXPECT_TRUE(g.is_running());
    EXPECT_GT(g.units.size(), 40u);
    return pins;
}

void print(const char* name, const std::vector<uint64_t>& v) {
    std::printf("%s:\n", name);
    // Three values to a row, the layout of the tables below, so the output can be pasted in.
    for (size_t k = 0; k < v.size(); ++k)
        std::printf("0x%016llxULL,%s", static_cast<unsigned long long>(v[k]), k % 3 == 2 ? "\n" : " ");
    std::printf("\n");
}

// A failed ASSERT leaves only this function, so check_all still goes on to compare the other
// tables. For the message, k = 4 with a step of 100 names ticks 401..500.
void check(const char* name, const std::vector<uint64_t>& got, const std::vector<uint64_t>& want, uint32_t step) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], want[k]) << name << ": first difference within ticks " << k * step + 1 << ".." << (k + 1) * step;
}

void check_all(bool no_fow, const Pins& want) {
    const Pins got = play(no_fow, 3000);
    // Only the presence of the variable counts, not its value. Printing does not skip the checks,
    // so a run that prints changed values still fails.
    if (std::getenv("QUILLMAR_PRINT_OUTPUT_PINS") != nullptr) {
        print("json", got.json);
        print("arrays", got.arrays);
        print("replay", got.replay);
    }
    check("observation JSON", got.json, want.json, kWindow);
    check("NumPy arrays", got.arrays, want.arrays, kWindow);
    check("replay files", got.replay, want.replay, kReplayEvery);
}

}  // namespace

TEST(OutputPins, FourSeatAiMatchUnderFog) {
    check_all(false, {
        {
            0x9a87261fe889c1b6ULL, 0x0962bfd442300ed4ULL, 0x13917ead6a9f5decULL,
            0xdeb222b3eaa0d0f3ULL, 0x318216f08bdfe574ULL, 0x9700b7be68bd3441ULL,
            0x2297604f3306b44dULL, 0x99293bf1f4fe1d52ULL, 0xb948d20b9bf07c59ULL,
            0x590189308473b27cULL, 0x902e004cbfa88030ULL, 0xd1c4c2ecb7dc8979ULL,
            0x0103ef3c73f7f85aULL, 0xa133c8af2a838f50ULL, 0xa30d0ea274026aa6ULL,
            0x3c42ea1739b5976aULL, 0xa60dcaea7fbf473bULL, 0x8bbf16ab142a1979ULL,
            0x7431f509936a8858ULL, 0xc531cbd6cf4dca2bULL, 0x3d69958626dd6bc0ULL,
            0x55f5e2b5e2076a51ULL, 0x7592ae02a87aa183ULL, 0x9da7ffb9d5a71b18ULL,
            0x68b17e848e011842ULL, 0x7ca33c77f4ac1d5fULL, 0xd04ad4c0aa5e29b5ULL,
            0x7559daad69b21edbULL, 0xedbdaf50ccaac6e6ULL, 0x25fa2c79d729604cULL,
        },
        {
            0xf18f70c87f5c28e9ULL, 0x9bdbbf785763a20cULL, 0xf21dfd419697fea7ULL,
            0x5cb444c9b54c000bULL, 0xe0ab3ab7974ec9b4ULL, 0x415d1ec4888e36c3ULL,
            0x48e3e099f95bb5abULL, 0x1eaae8d2cb46ca43ULL, 0x7c60a00753672057ULL,
            0x0f75d21cc1acdc71ULL, 0xdaa74ef7e4d2f88aULL, 0xa69d032656aa6ebeULL,
            0xf318c2725e099fe5ULL, 0xf8a92eebd2c548cbULL, 0x2be65e4b20dc8dafULL,
            0x478d513bf00ce49aULL, 0xa7ffb621bfb7f5b8ULL, 0x829518d16351fff7ULL,
            0xd93257e55faf67adULL, 0xf11b21160d5509ceULL, 0xda766e79dbdd9722ULL,
            0xc7458a9b1b18b111ULL, 0xdab9552a7d989a3aULL, 0xa4ab9296f0116bb7ULL,
            0x169dfb770915ea4aULL, 0xf86f4bbf4ed70f8cULL, 0x01bc43745e1f42e0ULL,
            0xb0070b2db81b917cULL, 0x6bb274c98ffdb1f7ULL, 0x05763e63b8f4ae98ULL,
        },
        {
            0xae84e49a3fa35f65ULL, 0x7e383ab6c2c932fcULL, 0x3eb692e2701e38feULL,
        },
    });
}

// The replay pins equal those of the test under fog, while the JSON and array pins differ: no_fow
// changes what the seats observe but leaves the saved files the same, byte for byte.
TEST(OutputPins, FourSeatAiMatchWithoutFog) {
    check_all(true, {
        {
            0x286849743ce1d1b4ULL, 0x126edb15184e3c38ULL, 0xcccb32641ff68cfeULL,
            0x6d584c7ff2869e91ULL, 0x0432e46e31f34069ULL, 0x918104c871011394ULL,
            0x8c3248d1d2669a4fULL, 0x2dc0ea4c5dd952b7ULL, 0x031cf80573b0b2e4ULL,
            0x57220c240e74bbdeULL, 0x42afa7694ac1dd82ULL, 0xf39f9ad76ca6f178ULL,
            0x808b4f10a5c9d5caULL, 0x266f8eb12ea758e2ULL, 0x055eb1c56c04c115ULL,
            0x2d24012ed726815eULL, 0x13f1e05b5ec0f866ULL, 0x59d1ad106d5385f4ULL,
            0xe3c7ebd3d1117ba7ULL, 0xa29271de36432ae9ULL, 0x04f8650b614eb2b5ULL,
            0xeb9dcc53caf953bfULL, 0xecef5cc393014417ULL, 0x0213045b680ba3efULL,
            0x6bc75d8a13ab0d62ULL, 0xf3a93d46a2762ec9ULL, 0x3ba1d12cd1ea3d64ULL,
            0xf20836a95529181aULL, 0x38d51e15129d0dc5ULL, 0xeb28c22e2c3e380aULL,
        },
        {
            0xc7f5360632ba3f5fULL, 0x36927003e44fd315ULL, 0x5a9c182eddb9c43aULL,
            0x0cf5eee4cab71d90ULL, 0x5e7ccba808d551e1ULL, 0xe87a127bd6ac24d6ULL,
            0x20982a6a62d1efa9ULL, 0x8948428bfcf530afULL, 0x07941c1bcad69bbfULL,
            0xed7fa7cb826ca016ULL, 0xa1b10280b8a36701ULL, 0x01cb706492ae2edeULL,
            0x94fe538e92ee5684ULL, 0x1ed6bbd3cc8f01cfULL, 0x8d551c813e978b24ULL,
            0x3c9decb4b29bf74eULL, 0x7ab6b9fd8474c92fULL, 0xeb4bbe22a131bfa0ULL,
            0xc0856984c5dace18ULL, 0x16c09a02c5daf7d9ULL, 0xf0c29df9dfe3dbe7ULL,
            0xeb5e2899e8f0bfa5ULL, 0xf674467abde5507cULL, 0x6a8b8f2f2d27c6e3ULL,
            0x9c6b6941aac86d94ULL, 0x7178c3f585cc641dULL, 0xa6b93ebba47e2fe6ULL,
            0x65e26fb10e839a40ULL, 0x8aba86269367d98bULL, 0x7afbdfa5e5281defULL,
        },
        {
            0xae84e49a3fa35f65ULL, 0x7e383ab6c2c932fcULL, 0x3eb692e2701e38feULL,
        },
    });
}

}  // namespace quillmar
