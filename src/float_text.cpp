// The JSON text of a float without std::to_chars: shortest digits by one
// wide multiplication per end of the rounding interval, then the text
// assembled in a register and stored at once.
#include "float_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "json.h"

namespace quillmar {

namespace {

using u128 = unsigned __int128;

constexpr int kMantissaBits = 23;
constexpr int kBias = 127;
// floor(e * log10(2)), floor(e * log10(2) - log10(4/3)) and
// floor(e * log2(10)), exact over the exponents of floats.
constexpr int flog10pow2(int e) { return static_cast<int>((int64_t{e} * 661971961083) >> 41); }
constexpr int flog10_three_quarters_pow2(int e) {
    return static_cast<int>((int64_t{e} * 661971961083 - 274743187321) >> 41);
}
constexpr int flog2pow10(int e) { return static_cast<int>((int64_t{e} * 913124641741) >> 38); }

// The decimal exponents k = flog10pow2(q) over float exponents q.
constexpr int kMinK = -45;
constexpr int kMaxK = 31;

// floor(2^j / d) for a quotient below 2^128 and d below 2^126.
constexpr u128 pow2_div(int j, u128 d) {
    u128 rem = 0;
    u128 quot = 0;
    for (int bit = j; bit >= 0; --bit) {
        rem = rem * 2 + (bit == j ? 1 : 0);
        quot *= 2;
        if (rem >= d) {
            rem -= d;
            quot |= 1;
        }
    }
    return quot;
}

constexpr u128 pow5(int n) {
    u128 p = 1;
    for (int i = 0; i < n; ++i) p *= 5;
    return p;
}

// 10^-k scaled into [2^125, 2^126), rounded up, keeping its top 63 bits,
// plus one: an upper bound of 10^-k * 2^(62 - flog2pow10(-k)).
struct Pow10Table {
    uint64_t g[kMaxK - kMinK + 1];
};

constexpr Pow10Table make_table() {
    Pow10Table t{};
    for (int k = kMinK; k <= kMaxK; ++k) {
        const int shift = 125 - flog2pow10(-k);  // 10^-k * 2^shift is in [2^125, 2^126)
        u128 g;
        if (k <= 0) {
            g = (pow5(-k) << (shift - k)) + 1;  // 10^-k = 5^-k * 2^-k, exact
        } else {
            g = pow2_div(shift - k, pow5(k)) + 1;
        }
        t.g[k - kMinK] = static_cast<uint64_t>(g >> 63) + 1;
    }
    return t;
}

constexpr Pow10Table kPow10 = make_table();

// Known entries: 10^0 is 2^62 (+1), 10^1 is 5 * 2^59 (+1), 10^-1 rounds up.
static_assert(kPow10.g[0 - kMinK] == (uint64_t{1} << 62) + 1);
static_assert(kPow10.g[-1 - kMinK] == (uint64_t{5} << 60) + 1);
static_assert(kPow10.g[1 - kMinK] == 0x6666666666666667u);

// floor(g * cp / 2^95) with the bits below made sticky (round to odd), so
// that comparisons with the interval's ends come out as with exact values.
inline uint32_t round_to_odd(uint64_t g, uint64_t cp) {
    const auto x = static_cast<uint64_t>((static_cast<u128>(g) * cp) >> 64);
    return static_cast<uint32_t>((x >> 31) | (((x & 0xFFFFFFFFu) + 0xFFFFFFFFu) >> 32));
}

// What the binary exponent fixes for a float that is not a power of two:
// q, the decimal exponent k and the shift h that lines c * 2^q up with g.
struct ExponentStep {
    uint64_t g;
    int32_t k;
    int32_t h;
};

constexpr int q_of(int bq) { return bq == 0 ? 1 - kBias - kMantissaBits : bq - kBias - kMantissaBits; }

constexpr ExponentStep step_for(int q, int k) {
    return ExponentStep{kPow10.g[k - kMinK], k, q + flog2pow10(-k) + 33};
}

struct ExponentTable {
    ExponentStep step[255];
};

constexpr ExponentTable make_exponent_table() {
    ExponentTable t{};
    for (int bq = 0; bq < 255; ++bq) t.step[bq] = step_for(q_of(bq), flog10pow2(q_of(bq)));
    return t;
}

constexpr ExponentTable kExponents = make_exponent_table();

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of a value below 2^128: 19 digits at a time from the
// bottom, since 10^19 is the largest power of ten below 2^64.
char* write_wide_integer(char* p, u128 v) {
    if (v <= UINT64_MAX) return json_detail::write_integer(p, static_cast<uint64_t>(v));
    constexpr uint64_t kTen19 = 10000000000000000000u;
    p = write_wide_integer(p, v / kTen19);
    const auto low = static_cast<uint64_t>(v % kTen19);
    const size_t n = json_detail::digit_count(low);
    std::memset(p, '0', 19 - n);
    return json_detail::write_integer(p + (19 - n), low);
}

// A whole value m2 * 2^shift: its digits and ".0". The integer of a float
// is below 2^128.
char* write_whole(char* p, bool negative, uint32_t m2, int shift) {
    if (negative) *p++ = '-';
    if (shift <= 40) {
        p = json_detail::write_integer(p, uint64_t{m2} << shift);
    } else {
        p = write_wide_integer(p, static_cast<u128>(m2) << shift);
    }
    *p++ = '.';
    *p++ = '0';
    return p;
}

// Shortest round-trip decimal of a finite non-zero float: |v| is closest to
// digits * 10^exponent among the decimals with the fewest digits that read
// back as v, ties to an even last digit.
struct FloatDecimal {
    uint32_t digits;
    int32_t exponent;
};

// The decimal without its trailing zeros.
inline FloatDecimal strip_zeros(uint32_t f, int e) {
    while (f % 10 == 0) {
        f /= 10;
        ++e;
    }
    return FloatDecimal{f, e};
}

// After Schubfach (Giulietti, "The Schubfach way to render doubles", 2020):
// with v = c * 2^q, k is chosen so the rounding interval is between 1 and 10
// units of 10^k wide; then the shortest decimal is either the one multiple
// of 10 units inside it, or the nearer of the two units around v.
[[gnu::always_inline]] inline FloatDecimal shortest_decimal(uint32_t bits) {
    const uint32_t t = bits & ((uint32_t{1} << kMantissaBits) - 1);
    const auto bq = static_cast<int>((bits >> kMantissaBits) & 0xFF);
    const uint64_t c = bq != 0 ? (uint64_t{1} << kMantissaBits) | t : t;
    const uint32_t out = static_cast<uint32_t>(c & 1);  // odd: the ends read back as a neighbour
    const uint64_t cb = c << 2;
    const uint64_t cbr = cb + 2;
    uint64_t cbl = cb - 2;
    ExponentStep step = kExponents.step[bq];
    if (t == 0 && bq > 1) {
        // A power of two: the gap below is half the gap above.
        cbl = cb - 1;
        step = step_for(q_of(bq), flog10_three_quarters_pow2(q_of(bq)));
    }
    const int k = step.k;
    const int h = step.h;
    const uint64_t g = step.g;
    const uint32_t vb = round_to_odd(g, cb << h);
    const uint32_t vbl = round_to_odd(g, cbl << h);
    const uint32_t vbr = round_to_odd(g, cbr << h);

    // Units of 10^k, four to the unit: s and s + 1 lie around v.
    const uint32_t s = vb >> 2;
    // The interval is narrower than 10 units, so it holds at most one
    // multiple of ten (zero never): when exactly one of the tens around v is
    // in, it is the answer. Otherwise the one of s and s + 1 that is in, or
    // the nearer when both are. Selected without branches: which case holds
    // varies from float to float.
    const uint32_t sp = s / 10;
    const bool upin = vbl + out <= 40 * sp;
    const bool wpin = 40 * (sp + 1) + out <= vbr;
    const uint32_t s1 = s + 1;
    const bool uin = vbl + out <= 4 * s;
    const bool win = 4 * s1 + out <= vbr;
    const auto cmp = static_cast<int64_t>(vb) - 2 * (int64_t{s} + s1);
    const bool nearer_s = cmp < 0 || (cmp == 0 && (s & 1) == 0);
    const uint32_t unit = uin != win ? (uin ? s : s1) : (nearer_s ? s : s1);
    const bool ten = upin != wpin;
    return strip_zeros(ten ? (upin ? sp : sp + 1) : unit, ten ? k + 1 : k);
}

// The nine decimal digits of 10^8 <= v < 10^9 as ASCII bytes, first digit
// in the lowest byte (the first in memory): digits 0 to 7 in `low`, the
// last in `last`. v / 10^8 is held in fixed point with 57 fraction bits;
// each step takes the next two digits from the fraction times 100. The
// rounding error stays below the gap to the next digit at every step.
struct NineDigits {
    uint64_t low;
    uint64_t last;
};

inline NineDigits nine_digits(uint32_t v) {
    constexpr uint64_t kOne = uint64_t{1} << 57;
    constexpr uint64_t kScale = kOne / 100000000 + 1;  // 2^57 / 10^8, rounded up
    const auto pair = [](uint64_t x) {
        uint16_t two;
        std::memcpy(&two, kPairs + 2 * x, 2);
        return uint64_t{two};
    };
    uint64_t y = v * kScale;
    const uint64_t first = '0' + (y >> 57);
    y = (y & (kOne - 1)) * 100;
    const uint64_t p1 = pair(y >> 57);
    y = (y & (kOne - 1)) * 100;
    const uint64_t p2 = pair(y >> 57);
    y = (y & (kOne - 1)) * 100;
    const uint64_t p3 = pair(y >> 57);
    y = (y & (kOne - 1)) * 100;
    const uint64_t p4 = pair(y >> 57);
    return NineDigits{first | (p1 << 8) | (p2 << 24) | (p3 << 40) | (p4 << 56), p4 >> 8};
}

// Number of decimal digits of 0 < v < 10^9.
inline int digits_of(uint32_t v) {
    static constexpr uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int t = static_cast<int>((std::bit_width(v) * 1233u) >> 12);  // log10(2) ~ 1233 / 4096
    return t + (v >= kPowers[t] ? 1 : 0);
}

}  // namespace

char* write_float_text(char* p, float v) {
    const auto bits = std::bit_cast<uint32_t>(v);
    const bool negative = (bits >> 31) != 0;
    const auto ieee_exponent = static_cast<int>((bits >> kMantissaBits) & 0xFF);
    const uint32_t ieee_mantissa = bits & ((uint32_t{1} << kMantissaBits) - 1);
    if (ieee_exponent == 0xFF) {
        std::memcpy(p, "null", 4);
        return p + 4;
    }
    // Binary places below the point: 150 - exponent for normal floats.
    const int frac_bits = kBias + kMantissaBits - ieee_exponent;
    const uint32_t m2 = (uint32_t{1} << kMantissaBits) | ieee_mantissa;
    if (ieee_exponent == 0 && ieee_mantissa == 0) return write_whole(p, negative, 0, 0);
    if (frac_bits <= 0) return write_whole(p, negative, m2, -frac_bits);
    if (frac_bits <= kMantissaBits && (m2 & ((uint32_t{1} << frac_bits) - 1)) == 0)
        return write_whole(p, negative, m2 >> frac_bits, 0);

    // Not whole, so below 2^23 and the decimal has digits after the point.
    // A float's shortest decimal has at most nine digits: they and the
    // point, the leading "0.00" or the exponent make at most 16 bytes,
    // assembled in a register and stored at once.
    *p = '-';
    p += negative ? 1 : 0;
    const FloatDecimal d = shortest_decimal(bits);
    const int n = digits_of(d.digits);
    // The digits moved up to nine places, so the first is in the lowest byte
    // and the zeros taken on come after the n digits.
    static constexpr uint32_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const NineDigits nine = nine_digits(d.digits * kScale[9 - n]);
    const int point = n + d.exponent;  // digits before the point; at most 0 means "0.000ddd"
    if (point > 0) {
        // "III.FFF", at most seven digits before the point: the point goes
        // into the low word, whose top digit moves to the high word.
        const uint64_t below = (uint64_t{1} << (8 * point)) - 1;
        const uint64_t low = (nine.low & below) | (uint64_t{'.'} << (8 * point)) | ((nine.low & ~below) << 8);
        const uint64_t high = (nine.low >> 56) | (nine.last << 8);
        std::memcpy(p, &low, 8);
        std::memcpy(p + 8, &high, 8);
        return p + n + 1;
    }
    const u128 digits = nine.low | (static_cast<u128>(nine.last) << 64);
    u128 text;
    int length;
    const int sci_exponent = 1 - point;  // value = d.ddd * 10^-sci_exponent
    if (2 - d.exponent <= n + (n > 1 ? 1 : 0) + 4) {
        // Plain form "0." + zeros + digits, 2 - exponent bytes, against the
        // exponent form "d.ddde-XX", n + (n > 1) + 4: plain wins ties, so it
        // has at most three zeros.
        const int lead = 2 - point;
        constexpr uint64_t kZeros = 0x30303030302E30u;  // "0.0000" in memory order
        text = (kZeros & ((uint64_t{1} << (8 * lead)) - 1)) | (digits << (8 * lead));
        length = lead + n;
    } else {
        // "d.ddde-XX"; the exponent is between 4 and 45 here.
        text = n > 1 ? (digits & 0xFF) | (u128{'.'} << 8) | ((digits >> 8) << 16) : digits & 0xFF;
        length = n > 1 ? n + 1 : 1;
        const auto r = static_cast<size_t>(sci_exponent) * 2;
        const uint32_t e = 'e' | ('-' << 8) | (static_cast<uint32_t>(kPairs[r]) << 16) |
                           (static_cast<uint32_t>(kPairs[r + 1]) << 24);
        text = (text & ((u128{1} << (8 * length)) - 1)) | (static_cast<u128>(e) << (8 * length));
        length += 4;
    }
    std::memcpy(p, &text, 16);
    return p + length;
}

}  // namespace quillmar
