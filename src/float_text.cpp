// Shortest round-trip digits after Ryu (Adams, "Ryu: fast float-to-string
// conversion", PLDI 2018): the rounding interval of the float is scaled by a
// power of ten with one wide multiplication, and digits are dropped while
// both ends of the interval still differ; exactness at the ends and ties is
// tracked with trailing-zero flags.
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
// Bits kept of 5^-q and of 5^i in the tables.
constexpr int kPow5InvBits = 59;
constexpr int kPow5Bits = 61;
constexpr int kInvCount = 31;    // q up to log10(2^102)
constexpr int kSplitCount = 48;  // i up to 151 - log10(5^151), plus one

// ceil(log2(5^e)), and 1 for e = 0; exact for 0 <= e <= 3528.
constexpr int pow5bits(int e) { return static_cast<int>((static_cast<uint32_t>(e) * 1217359u) >> 19) + 1; }
// floor(log10(2^e)) and floor(log10(5^e)) for small e >= 0.
constexpr int log10_pow2(int e) { return static_cast<int>((static_cast<uint32_t>(e) * 78913u) >> 18); }
constexpr int log10_pow5(int e) { return static_cast<int>((static_cast<uint32_t>(e) * 732923u) >> 20); }

struct Pow5Tables {
    uint64_t inv[kInvCount];      // floor(2^(pow5bits(q) - 1 + 59) / 5^q) + 1
    uint64_t split[kSplitCount];  // 5^i scaled to its top 61 bits
};

// floor(2^j / d) for a quotient below 2^64 and d below 2^126.
constexpr uint64_t pow2_div(int j, u128 d) {
    u128 rem = 0;
    uint64_t quot = 0;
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

constexpr Pow5Tables make_tables() {
    Pow5Tables t{};
    u128 p5 = 1;
    for (int i = 0; i < kSplitCount; ++i) {
        if (i < kInvCount) t.inv[i] = pow2_div(pow5bits(i) - 1 + kPow5InvBits, p5) + 1;
        const int shift = pow5bits(i) - kPow5Bits;
        t.split[i] = static_cast<uint64_t>(shift >= 0 ? p5 >> shift : p5 << -shift);
        p5 *= 5;
    }
    return t;
}

constexpr Pow5Tables kTables = make_tables();

// The tables against values known by hand.
static_assert(kTables.inv[0] == (uint64_t{1} << 59) + 1);
static_assert(kTables.inv[1] == 461168601842738791u);
static_assert(kTables.split[0] == uint64_t{1} << 60);
static_assert(kTables.split[1] == uint64_t{5} << 58);
static_assert(kTables.split[27] == 7450580596923828125u >> 2);

// floor(m * factor / 2^shift).
inline uint32_t mul_shift(uint32_t m, uint64_t factor, int shift) {
    return static_cast<uint32_t>((static_cast<u128>(m) * factor) >> shift);
}

inline int pow5_factor(uint32_t v) {
    int n = 0;
    while (v % 5 == 0) {
        v /= 5;
        ++n;
    }
    return n;
}
inline bool multiple_of_pow5(uint32_t v, int p) { return pow5_factor(v) >= p; }
inline bool multiple_of_pow2(uint32_t v, int p) { return (v & ((uint32_t{1} << p) - 1)) == 0; }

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
// back as v.
struct FloatDecimal {
    uint32_t digits;
    int32_t exponent;
};

inline FloatDecimal shortest_decimal(uint32_t bits) {
    const uint32_t ieee_mantissa = bits & ((uint32_t{1} << kMantissaBits) - 1);
    const auto ieee_exponent = static_cast<int>((bits >> kMantissaBits) & 0xFF);

    // The value is m2 * 2^e2 / 4 ... here scaled by 4 so the interval ends
    // are whole: mv the value, mp the upper end, mm the lower end.
    int e2;
    uint32_t m2;
    if (ieee_exponent == 0) {
        e2 = 1 - kBias - kMantissaBits - 2;
        m2 = ieee_mantissa;
    } else {
        e2 = ieee_exponent - kBias - kMantissaBits - 2;
        m2 = (uint32_t{1} << kMantissaBits) | ieee_mantissa;
    }
    const bool accept_bounds = (m2 & 1) == 0;  // round-to-even reads an even mantissa's ends back
    const uint32_t mv = 4 * m2;
    const uint32_t mp = 4 * m2 + 2;
    // At a power of two the gap below is half the gap above.
    const uint32_t mm_shift = (ieee_mantissa != 0 || ieee_exponent <= 1) ? 1 : 0;
    const uint32_t mm = 4 * m2 - 1 - mm_shift;

    uint32_t vr, vp, vm;
    int e10;
    bool vm_trailing_zeros = false;
    bool vr_trailing_zeros = false;
    uint32_t last_removed = 0;
    if (e2 >= 0) {
        const int q = log10_pow2(e2);
        e10 = q;
        const int k = kPow5InvBits + pow5bits(q) - 1;
        const int i = -e2 + q + k;
        vr = mul_shift(mv, kTables.inv[q], i);
        vp = mul_shift(mp, kTables.inv[q], i);
        vm = mul_shift(mm, kTables.inv[q], i);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            // The digit below the kept ones decides the rounding: one more.
            const int l = kPow5InvBits + pow5bits(q - 1) - 1;
            last_removed = mul_shift(mv, kTables.inv[q - 1], -e2 + q - 1 + l) % 10;
        }
        if (q <= 9) {
            // Only mv, mp or mm can be a multiple of 5 (at most one of them).
            if (mv % 5 == 0) {
                vr_trailing_zeros = multiple_of_pow5(mv, q);
            } else if (accept_bounds) {
                vm_trailing_zeros = multiple_of_pow5(mm, q);
            } else {
                vp -= multiple_of_pow5(mp, q) ? 1u : 0u;
            }
        }
    } else {
        const int q = log10_pow5(-e2);
        e10 = q + e2;
        const int i = -e2 - q;
        const int k = pow5bits(i) - kPow5Bits;
        int j = q - k;
        vr = mul_shift(mv, kTables.split[i], j);
        vp = mul_shift(mp, kTables.split[i], j);
        vm = mul_shift(mm, kTables.split[i], j);
        if (q != 0 && (vp - 1) / 10 <= vm / 10) {
            j = q - 1 - (pow5bits(i + 1) - kPow5Bits);
            last_removed = mul_shift(mv, kTables.split[i + 1], j) % 10;
        }
        if (q <= 1) {
            // mv has at least q trailing zero bits, so vr is exact.
            vr_trailing_zeros = true;
            if (accept_bounds) {
                vm_trailing_zeros = mm_shift == 1;  // mm = mv - 2 then
            } else {
                --vp;  // mp = mv + 2, exact, must not be reached
            }
        } else if (q < 31) {
            vr_trailing_zeros = multiple_of_pow2(mv, q - 1);
        }
    }

    // Drop digits while the interval's ends still differ above them.
    int removed = 0;
    uint32_t output;
    if (vm_trailing_zeros || vr_trailing_zeros) {
        // Rare: an end or the value itself is exact in decimal.
        while (vp / 10 > vm / 10) {
            vm_trailing_zeros &= vm % 10 == 0;
            vr_trailing_zeros &= last_removed == 0;
            last_removed = vr % 10;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
        if (vm_trailing_zeros) {
            while (vm % 10 == 0) {
                vr_trailing_zeros &= last_removed == 0;
                last_removed = vr % 10;
                vr /= 10;
                vp /= 10;
                vm /= 10;
                ++removed;
            }
        }
        // An exact tie rounds to the even digit.
        if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) last_removed = 4;
        const bool up = (vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5;
        output = vr + (up ? 1u : 0u);
    } else {
        while (vp / 10 > vm / 10) {
            last_removed = vr % 10;
            vr /= 10;
            vp /= 10;
            vm /= 10;
            ++removed;
        }
        output = vr + ((vr == vm || last_removed >= 5) ? 1u : 0u);
    }
    return FloatDecimal{output, e10 + removed};
}

// The eight decimal digits of v < 10^8 as ASCII bytes in a word, first digit
// in the lowest byte (the first in memory): halves, quarters and eighths
// split in every lane at once by multiplying with scaled reciprocals
// (10486 / 2^20 is 1/100 and 103 / 2^10 is 1/10 over these ranges).
inline uint64_t eight_digits(uint32_t v) {
    const uint64_t halves = (v / 10000) | (uint64_t{v % 10000} << 32);
    const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;
    const uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
    const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Fu;
    const uint64_t eighths = tens | ((quarters - tens * 10) << 8);
    return eighths | 0x3030303030303030u;
}

// Number of decimal digits of 0 < v < 10^9.
inline int digits_of(uint32_t v) {
    static constexpr uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const int t = static_cast<int>((std::bit_width(v) * 1233u) >> 12);  // log10(2) ~ 1233 / 4096
    return t + (v >= kPow10[t] ? 1 : 0);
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
    const u128 nine = ('0' + d.digits / 100000000) | (static_cast<u128>(eight_digits(d.digits % 100000000)) << 8);
    const u128 digits = nine >> (8 * (9 - n));  // the n digits, first in the lowest byte
    const int point = n + d.exponent;           // digits before the point; at most 0 means "0.000ddd"
    u128 text;
    int length;
    const int sci_exponent = 1 - point;  // value = d.ddd * 10^-sci_exponent
    if (point > 0) {
        // "III.FFF"
        const u128 low = (u128{1} << (8 * point)) - 1;
        text = (digits & low) | (u128{'.'} << (8 * point)) | ((digits & ~low) << 8);
        length = n + 1;
    } else if (2 - d.exponent <= n + (n > 1 ? 1 : 0) + 4) {
        // Plain form "0." + zeros + digits, 2 - exponent bytes, against the
        // exponent form "d.ddde-XX", n + (n > 1) + 4: plain wins ties, so it
        // has at most three zeros.
        const int lead = 2 - point;
        constexpr uint64_t kZeros = 0x30303030302E30u;  // "0.0000" in memory order
        text = (kZeros & ((uint64_t{1} << (8 * lead)) - 1)) | (digits << (8 * lead));
        length = lead + n;
    } else {
        // "d.ddde-XX"; the exponent is between 4 and 45 here.
        text = n > 1 ? (digits & 0xFF) | (u128{'.'} << 8) | ((digits >> 8) << 16) : digits;
        length = n > 1 ? n + 1 : 1;
        const auto r = static_cast<size_t>(sci_exponent) * 2;
        const uint32_t e = 'e' | ('-' << 8) | (static_cast<uint32_t>(kPairs[r]) << 16) |
                           (static_cast<uint32_t>(kPairs[r + 1]) << 24);
        text |= static_cast<u128>(e) << (8 * length);
        length += 4;
    }
    std::memcpy(p, &text, 16);
    return p + length;
}

}  // namespace quillmar
