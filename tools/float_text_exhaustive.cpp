// Compares write_float_text with the std::to_chars reference on every one of
// the 2^32 float bit patterns, split over threads:
//
//   float_text_exhaustive [threads]      (default 6)
//
// Prints the patterns checked, the mismatches (the first few in full) and
// the time; exits 1 on any mismatch.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/cpp/float_text_reference.h"
#include "float_text.h"

namespace {

// Held in 64 bits because 2^32 is one more than a 32-bit integer can hold.
constexpr uint64_t kPatterns = uint64_t{1} << 32;
// Must divide kPatterns evenly, here into 4096 chunks. Otherwise the last chunk would run past the
// end, repeat low patterns after the cast and spoil the final count.
constexpr uint64_t kChunk = uint64_t{1} << 20;
constexpr int kShown = 10;

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max raises that to one thread.
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> checked{0};
    std::atomic<uint64_t> mismatches{0};
    std::mutex print_lock;
    const auto start = std::chrono::steady_clock::now();

    auto work = [&] {
        char got[quillmar::kMaxFloatText];
        char want[quillmar::kMaxFloatText];
        for (;;) {
            // Each fetch_add hands a chunk to exactly one thread. Every thread steps past the end
            // once before it returns, which the 64-bit counter can hold.
            const uint64_t first = next.fetch_add(kChunk);
            if (first >= kPatterns) return;
            uint64_t bad = 0;
            // The counter is 64-bit because the last chunk ends at 2^32, a bound a 32-bit one
            // would never reach.
            for (uint64_t b = first; b < first + kChunk; ++b) {
                const float v = std::bit_cast<float>(static_cast<uint32_t>(b));
                const char* const g = quillmar::write_float_text(got, v);
                const char* const w = quillmar::reference_float_text(want, v);
                // Both functions return the end of their text. Lengths are compared first, as the
                // buffers may still hold bytes of an earlier, longer number.
                if (g - got == w - want && std::memcmp(got, want, static_cast<size_t>(g - got)) == 0) continue;
                // The shared total grows only when a chunk ends, so bad is added to limit the
                // output within a chunk.
                if (mismatches.load() + bad < kShown) {
                    const std::lock_guard<std::mutex> lock(print_lock);
                    std::printf("mismatch 0x%08x: got \"%.*s\" want \"%.*s\"\n", static_cast<unsigned>(b),
                                static_cast<int>(g - got), got, static_cast<int>(w - want), want);
                }
                ++bad;
            }
            mismatches += bad;
            checked += kChunk;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    // The workers use main's locals by reference, so all must finish before the totals are read.
    for (std::thread& t : pool) t.join();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("patterns checked: %llu, mismatches: %llu, threads: %d, time: %.1f s\n",
                static_cast<unsigned long long>(checked.load()), static_cast<unsigned long long>(mismatches.load()),
                threads, seconds);
    // Zero mismatches alone would also hold for a run that checked nothing, so the full count is
    // required too.
    return mismatches.load() == 0 && checked.load() == kPatterns ? 0 : 1;
}
