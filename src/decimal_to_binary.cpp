#include "decimal_to_binary.h"

#include <cstring>

#include "powers_of_ten.h"

// How w * 10^q is rounded, and why the answer can be trusted.
//
// W = w * 2^s is w shifted so that its top bit is bit 127. The power is
// 10^q = 10^(28a) * 5^b * 2^b with 0 <= b < 28: the table has M, the leading
// 128 bits of 10^(28a) truncated (M <= true M' < M + 1), and 5^b < 2^64
// exactly. P = M * 5^b is exact; T is P's leading 128 bits, truncated, so that
// 10^q = T' * 2^e for a real T' and an integer e, with
//     0 <= T' - T < 3:
// P' - P = (M' - M) * 5^b < 5^b, and P has at least 127 + bits(5^b) bits, so
// dropping those beyond 128 divides that error by at least 2^(bits(5^b) - 1),
// leaving less than 2; the truncation of P adds less than 1.
//
// X = W * T is computed exactly in 256 bits; the true product X' = W * T' is
// the value times a power of two, and
//     0 <= X' - X = W * (T' - T) < 2^128 * 3.
// X >= 2^254, and the value keeps the top 64 bits of X (fewer for subnormals),
// so the bits it drops weigh 2^191 or more: half a unit of the result is at
// least 2^190 and the error is below 2^130. The rounding of X' is therefore
// that of X unless the dropped part of X lies in [half - 3 * 2^128, half], the
// only place where adding something below 3 * 2^128 can reach the midpoint;
// there the answer is left undecided. A dropped part just under a whole unit
// cannot mislead: X rounds up to the next value and X' lies just above it. For
// 0 <= q <= 55, 5^q < 2^128 makes M and T exact (T = T'), so X is exact and
// ties are decided, to even.
//
// On random texts the undecided window is 4 * 2^128 wide out of at least
// 2^191: about one text in 2^61.

namespace {

struct Wide {  // a 256-bit number
    uint128 high;
    uint128 low;
};

// x * y; x's low half is zero for significands of up to 19 digits, which
// saves half the work.
Wide multiply(uint128 x, uint128 y)
{
    uint64_t x0 = static_cast<uint64_t>(x), x1 = static_cast<uint64_t>(x >> 64);
    uint64_t y0 = static_cast<uint64_t>(y), y1 = static_cast<uint64_t>(y >> 64);
    if (x0 == 0) {
        uint128 low = uint128{x1} * y0;
        uint128 high = uint128{x1} * y1 + (low >> 64);
        return {high, low << 64};
    }
    uint128 p00 = uint128{x0} * y0, p01 = uint128{x0} * y1, p10 = uint128{x1} * y0, p11 = uint128{x1} * y1;
    uint128 middle = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    uint128 low = (middle << 64) | static_cast<uint64_t>(p00);
    uint128 high = p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
    return {high, low};
}

int leadingZeros(uint128 x)
{
    uint64_t high = static_cast<uint64_t>(x >> 64);
    return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<uint64_t>(x));
}

constexpr int exponentBias = 16383;
constexpr int leastUnitExponent = -16445;  // the least subnormal is 2^-16445
constexpr int64_t infiniteExponent = 0x7FFF;

// The usual case: the value keeps X's top 64 bits. With X shifted to have
// its top bit at 255, the dropped part is rest * 2^128 + low and the error
// (doubled by the shift at most) is below 6 * 2^128.
RoundedDecimal roundNormal(Wide product, int top, int64_t biased, bool exact)
{
    int shift = 255 - top;
    uint128 high = (product.high << shift) | (product.low >> 127 >> (1 - shift));
    uint128 low = product.low << shift;
    uint64_t kept = static_cast<uint64_t>(high >> 64);
    uint64_t rest = static_cast<uint64_t>(high);
    constexpr uint64_t half = uint64_t{1} << 63;
    bool above = rest > half || (rest == half && low != 0);
    bool tieToOdd = exact && rest == half && low == 0 && (kept & 1) != 0;
    if (!exact && !above && rest + 7 > half) return {Rounding::undecided, {0, 0}};
    kept += above || tieToOdd;
    if (kept == 0) {  // rounded up across a power of two
        kept = half;
        ++biased;
        if (biased >= infiniteExponent) return {Rounding::overflow, {0, 0}};
    }
    return {Rounding::decided, {static_cast<uint16_t>(biased), kept}};
}

// A value below the least normal one keeps X >> droppedBits (droppedBits >=
// 192), maybe nothing; the error is below 3 * 2^128.
RoundedDecimal roundSubnormal(Wide product, int64_t droppedBits, bool exact)
{
    int64_t inHigh = droppedBits - 128;
    uint128 kept = 0, rest = 0, half = 0;
    if (inHigh >= 130) return {Rounding::decided, {0, 0}};  // X' < 2^257 <= half
    if (inHigh == 129) {  // half is 2^256: only an X within the error of it could reach it
        if (product.high >= ~uint128{0} - 2) return {Rounding::undecided, {0, 0}};
        return {Rounding::decided, {0, 0}};
    }
    if (inHigh == 128) {
        rest = product.high;
        half = uint128{1} << 127;
    } else {
        kept = product.high >> inHigh;
        rest = product.high & ((uint128{1} << inHigh) - 1);
        half = uint128{1} << (inHigh - 1);
    }
    bool above = rest > half || (rest == half && product.low != 0);
    bool below = exact ? rest < half : rest + 4 <= half;
    if (above || (exact && rest == half && product.low == 0 && (kept & 1))) {
        ++kept;
    } else if (!below && !exact) {
        return {Rounding::undecided, {0, 0}};
    }
    // A subnormal that rounds up to 2^63 is the least normal value.
    return {Rounding::decided, {static_cast<uint16_t>(kept >> 63), static_cast<uint64_t>(kept)}};
}

}  // namespace

RoundedDecimal roundDecimal(uint128 w, int64_t q)
{
    using namespace powers_of_ten;
    if (w == 0 || q < leastPower) return {Rounding::decided, {0, 0}};
    if (q > greatestPower) return {Rounding::overflow, {0, 0}};

    int shift = leadingZeros(w);
    uint128 normalized = w << shift;
    int index = static_cast<int>((q - int64_t{firstMultiple} * step) / step);  // both nonnegative
    int b = static_cast<int>(q - int64_t{firstMultiple + index} * step);
    const Leading& leading = large[index];
    uint64_t five = fives[b];
    // P = M * 5^b = upper * 2^64 + lower, upper >= 2^63; T its top 128 bits.
    uint128 product0 = uint128{leading.low} * five;
    uint128 upper = uint128{leading.high} * five + (product0 >> 64);
    uint64_t lower = static_cast<uint64_t>(product0);
    int spare = leadingZeros(upper);  // 0..64: P has 192 - spare bits
    uint128 truncated = (upper << spare) | ((uint128{lower} << spare) >> 64);
    bool exact = q >= 0 && q <= 55;

    // value = X' * 2^scale, X' the exact product.
    int64_t scale = int64_t{exponents[index]} - 127 + b + (64 - spare) - shift;
    Wide product = multiply(normalized, truncated);
    int top = 254 + static_cast<int>(product.high >> 127);  // X's top bit
    int64_t biased = top + scale + exponentBias;
    if (biased >= 1 && biased < infiniteExponent) return roundNormal(product, top, biased, exact);
    if (biased >= infiniteExponent) return {Rounding::overflow, {0, 0}};
    return roundSubnormal(product, leastUnitExponent - scale, exact);
}

long double extendedFromBits(ExtendedBits bits, bool negative)
{
    long double value = 0;
    uint16_t signExponent = static_cast<uint16_t>(bits.exponent | (negative ? 0x8000 : 0));
    std::memcpy(&value, &bits.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&value) + 8, &signExponent, 2);
    return value;
}
