// The JSON text of a float without std::to_chars. The shortest digits come
// from exact 64-bit integer arithmetic for the common floats (1/8 to 2^23)
// and from a Schubfach-style search, one wide multiplication per end of
// the rounding interval, for the rest; the text is assembled in registers
// and stored a word at a time.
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

// Known entries: 10^0 is 2^62 (+1), 10^1 is 5 * 2^60 (+1), 10^-1 rounds up.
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
    // the nearer when both are. All are computed and one is selected: which
    // case holds varies from float to float.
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

// The same decimal found with exact 64-bit integers, for m * 2^-f with
// 1 <= f <= 26 (floats from 1/8 to below 2^23 that are not whole) whose
// rounding interval is symmetric, m not a power of two. The interval is
// m +- 1/2 units of 2^-f, whole at both ends when m is even. With
// j = ceil(f * log10(2)) fraction digits the nearest decimal to v always
// lies inside (10^-j < 2^-f); with j - 1 digits at most one can, the
// nearest, and it is then the shortest.
constexpr int kFixedMaxBits = 26;

struct FixedStep {
    uint64_t fine;    // 10^j
    uint64_t coarse;  // 10^(j - 1)
    int32_t j;
};

constexpr FixedStep fixed_step(int f) {
    int j = 0;
    u128 p = 1;
    while (p < (u128{1} << f)) {
        p *= 10;
        ++j;
    }
    return FixedStep{static_cast<uint64_t>(p), static_cast<uint64_t>(p / 10), j};
}

struct FixedTable {
    FixedStep step[kFixedMaxBits + 1];
};

constexpr FixedTable make_fixed_table() {
    FixedTable t{};
    for (int f = 1; f <= kFixedMaxBits; ++f) t.step[f] = fixed_step(f);
    return t;
}

constexpr FixedTable kFixed = make_fixed_table();
static_assert(kFixed.step[23].j == 7 && kFixed.step[26].j == 8 && kFixed.step[1].j == 1);

// The nine decimal digits of 10^8 <= v < 10^9 as ASCII bytes, first digit
// in the lowest byte (the first in memory): digits 0 to 7 in `low`, the
// last in `last`. The eight after the first are split into halves,
// quarters and eighths in every lane of one word at once, by multiplying
// with scaled reciprocals (10486 / 2^20 divides by 100 exactly below 43699,
// 103 / 2^10 by 10 below 179: the lanes hold four and two digits).
struct NineDigits {
    uint64_t low;
    uint64_t last;
};

inline NineDigits nine_digits(uint32_t v) {
    const uint32_t first = v / 100000000;
    const uint32_t rest = v % 100000000;
    // Lanes in memory order: digits 1-4, then 5-8.
    const uint64_t halves = (rest / 10000) | (uint64_t{rest % 10000} << 32);
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;
    const uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
    const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Fu;
    const uint64_t eighths = (tens | ((quarters - tens * 10) << 8)) | 0x3030303030303030u;
    // Shifted up a byte under the first digit; the eighth digit moves out.
    return NineDigits{('0' + uint64_t{first}) | (eighths << 8), eighths >> 56};
}

constexpr uint32_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Number of decimal digits of 0 < v < 10^9.
inline int digits_of(uint32_t v) {
    const int t = static_cast<int>((std::bit_width(v) * 1233u) >> 12);  // log10(2) ~ 1233 / 4096
    return t + (v >= kTens[t] ? 1 : 0);
}

// Stores nine digits with the point after the first `point` (1 to 7) of
// them: the point goes into the low word, whose top digit moves to the high
// word. Writes 16 bytes.
[[gnu::always_inline]] inline void put_with_point(char* p, const NineDigits& nine, int point) {
    const uint64_t below = (uint64_t{1} << (8 * point)) - 1;
    const uint64_t low = (nine.low & below) | (uint64_t{'.'} << (8 * point)) | ((nine.low & ~below) << 8);
    const uint64_t high = (nine.low >> 56) | (nine.last << 8);
    std::memcpy(p, &low, 8);
    std::memcpy(p + 8, &high, 8);
}

// The digits in plain form: "III.FFF", or "0.FFF" with up to three zeros
// after the point, where the exponent form is not shorter. A float's
// shortest decimal has at most nine digits: with the point or "0.000" they
// take at most 13 bytes, stored as two words.
[[gnu::always_inline]] inline char* write_plain(char* p, FloatDecimal d) {
    const int n = digits_of(d.digits);
    // The digits moved up to nine places, so the first is in the lowest byte
    // and the zeros taken on come after the n digits.
    const NineDigits nine = nine_digits(d.digits * kTens[9 - n]);
    const int point = n + d.exponent;  // digits before the point
    if (point > 0) {  // at most seven digits before the point
        put_with_point(p, nine, point);
        return p + n + 1;
    }
    const int lead = 2 - point;  // "0." and the zeros
    constexpr uint64_t kZeros = 0x3030303030302E30u;  // "0.000000" in memory order
    std::memcpy(p, &kZeros, 8);
    std::memcpy(p + lead, &nine.low, 8);
    std::memcpy(p + lead + 8, &nine.last, 8);
    return p + lead + n;
}

// The text of m * 2^-f for the floats of kFixed: the whole part, the point
// and the fraction digits, "0.FFF" below 1. The fraction is at most eight
// digits, so with a whole part or the "0" there are at most nine; they are
// placed at the top of nine digits, and the count of digits before the
// point comes from the whole part alone, early, off the path of the
// fraction.
[[gnu::always_inline]] inline char* write_fixed(char* p, uint32_t m, int f) {
    const FixedStep step = kFixed.step[f];
    const uint64_t mask = (uint64_t{1} << f) - 1;
    const auto whole = static_cast<uint32_t>(m >> f);  // 0 from f = 24 on
    const uint64_t frac = m & mask;
    const int point = digits_of(whole | 1);  // "0" below 1
    // Nearest with j digits, a tie to the even one.
    const uint64_t x = frac * step.fine;
    const uint64_t half = uint64_t{1} << (f - 1);
    const uint64_t fine = (x >> f) + ((x & mask) + ((x >> f) & 1) > half ? 1 : 0);
    // Nearest with j - 1 digits, and whether it reads back as v: twice its
    // distance to v, in units of 10^-(j-1) * 2^-f, within 10^(j-1), the
    // end itself only for an even m.
    const uint64_t xc = frac * step.coarse;
    const uint64_t coarse = (xc + half) >> f;
    const auto off = static_cast<int64_t>((coarse << f) - xc);
    const auto twice = static_cast<uint64_t>(2 * (off < 0 ? -off : off));
    const bool in = twice + (m & 1) <= step.coarse;
    const uint32_t scale = kTens[9 - point - step.j];  // fine digits moved to the top of nine
    const auto digits = static_cast<uint32_t>(in ? whole * step.coarse + coarse : whole * step.fine + fine);
    const uint32_t top = in ? digits * (10 * scale) : digits * scale;
    // Only the shorter one can end in zeros: they are not written.
    int n = point + (in ? step.j - 1 : step.j);
    for (uint32_t d = digits; d % 10 == 0; d /= 10) --n;
    put_with_point(p, nine_digits(top), point);
    return p + n + 1;
}

// Plain form "0." + zeros + digits, 2 - exponent bytes, against the
// exponent form "d.ddde-XX", n + (n > 1) + 4: plain wins ties.
bool exponent_form_shorter(FloatDecimal d) {
    const int n = digits_of(d.digits);
    return 2 - d.exponent > n + (n > 1 ? 1 : 0) + 4;
}

// "d.ddde-XX"; the exponent is between 4 and 45 here.
char* write_exponent_form(char* p, FloatDecimal d) {
    const int n = digits_of(d.digits);
    char digits[16];
    json_detail::write_integer(digits, uint64_t{d.digits});
    *p++ = digits[0];
    if (n > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, static_cast<size_t>(n - 1));
        p += n - 1;
    }
    const auto r = static_cast<size_t>(1 - n - d.exponent) * 2;
    *p++ = 'e';
    *p++ = '-';
    *p++ = kPairs[r];
    *p++ = kPairs[r + 1];
    return p;
}

// Everything but the common case: null, whole values, floats below 1/8,
// powers of two.
[[gnu::noinline]] char* write_rare(char* p, uint32_t bits) {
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
    if (negative) *p++ = '-';
    const FloatDecimal d = shortest_decimal(bits);
    return exponent_form_shorter(d) ? write_exponent_form(p, d) : write_plain(p, d);
}

}  // namespace

char* write_float_text(char* p, float v) {
    const auto bits = std::bit_cast<uint32_t>(v);
    const auto ieee_exponent = static_cast<int>((bits >> kMantissaBits) & 0xFF);
    const uint32_t ieee_mantissa = bits & ((uint32_t{1} << kMantissaBits) - 1);
    const int frac_bits = kBias + kMantissaBits - ieee_exponent;
    const uint32_t m2 = (uint32_t{1} << kMantissaBits) | ieee_mantissa;
    // The common cases, from 1/8 to below 2^23: whole values (dest -1.0,
    // 2500.0), and the others but powers of two (whose rounding interval is
    // lopsided), exact in 64-bit integers.
    if (static_cast<unsigned>(frac_bits - 1) < kFixedMaxBits) {
        *p = '-';
        char* const q = p + (bits >> 31);
        if ((m2 & ((uint64_t{1} << frac_bits) - 1)) == 0) {
            char* const end = json_detail::write_integer(q, uint64_t{m2 >> frac_bits});
            std::memcpy(end, ".0", 2);
            return end + 2;
        }
        if (ieee_mantissa != 0) return write_fixed(q, m2, frac_bits);
    }
    return write_rare(p, bits);
}

}  // namespace quillmar
