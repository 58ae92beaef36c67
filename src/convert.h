// Numeric conversions with defined results on every input: float to integer
// truncates toward zero and saturates (NaN gives 0), integer arithmetic either
// saturates or wraps explicitly.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

#include <xmmintrin.h>

namespace quillmar {

// Truncate toward zero, saturating at T's bounds; NaN gives 0, and negative
// values give 0 for unsigned T.
template <std::integral T>
constexpr T sat_cast(float v) {
    if (std::isnan(v)) return 0;
    constexpr T lo = std::numeric_limits<T>::min();
    constexpr T hi = std::numeric_limits<T>::max();
    // Compare in double: every float and the bounds of T up to 64 bits are
    // ordered correctly there, and hi + 1 is a power of two (exact).
    const double d = static_cast<double>(v);
    if (d <= static_cast<double>(lo)) return lo;
    if (d >= static_cast<double>(hi) + 1.0) return hi;
    return static_cast<T>(d);
}

// The hot conversions truncate with one SSE instruction, which yields the
// type's minimum for NaN and for anything it cannot represent; only that
// value takes the full path, so every result is sat_cast's.
inline int32_t f2i32(float v) {
    const int32_t t = _mm_cvttss_si32(_mm_set_ss(v));
    return t != std::numeric_limits<int32_t>::min() ? t : sat_cast<int32_t>(v);
}
inline uint32_t f2u32(float v) { return sat_cast<uint32_t>(v); }
inline uint8_t f2u8(float v) { return sat_cast<uint8_t>(v); }
inline int64_t f2i64(float v) { return sat_cast<int64_t>(v); }
inline uint64_t f2u64(float v) {
    const int64_t t = _mm_cvttss_si64(_mm_set_ss(v));
    if (t == std::numeric_limits<int64_t>::min()) return sat_cast<uint64_t>(v);
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

// Rounds halves away from zero, then converts as above.
template <std::integral T>
T round_cast(float v) { return sat_cast<T>(std::round(v)); }

template <std::integral T>
constexpr T sat_add(T a, T b) {
    T r;
    if (__builtin_add_overflow(a, b, &r)) {
        if constexpr (std::is_signed_v<T>) return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        return std::numeric_limits<T>::max();
    }
    return r;
}

template <std::integral T>
constexpr T sat_sub(T a, T b) {
    T r;
    if (__builtin_sub_overflow(a, b, &r)) {
        if constexpr (std::is_signed_v<T>) return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        return std::numeric_limits<T>::min();
    }
    return r;
}

template <std::integral T>
constexpr T sat_mul(T a, T b) {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) {
        if constexpr (std::is_signed_v<T>) return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        return std::numeric_limits<T>::max();
    }
    return r;
}

// Wrapping arithmetic where the rules ask for it.
constexpr uint32_t wrap_add(uint32_t a, uint32_t b) { return a + b; }
constexpr int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr uint64_t wrap_add(uint64_t a, uint64_t b) { return a + b; }
constexpr uint64_t wrap_mul(uint64_t a, uint64_t b) { return a * b; }

// Narrow an integer to T, saturating.
template <std::integral T, std::integral U>
constexpr T sat_narrow(U v) {
    if (std::cmp_less(v, std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (std::cmp_greater(v, std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

}  // namespace quillmar
