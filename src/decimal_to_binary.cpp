// w * 10^q rounded to the 80-bit extended format (decimal_to_binary.h): the
// 128-bit product with the table of powers of ten, and the full product where
// the short cut cannot decide.
#include "decimal_to_binary.h"

#include "powers_of_ten.h"

// How w * 10^q is rounded, and why the answer can be trusted.
//
// W = w * 2^s is w shifted so that its top bit is bit 127. The table has the
// leading 128 bits of 10^q, truncated, for -288 <= q <= 287: T with
// T <= T' < T + 1, where 10^q = T' * 2^e for a real T' and an integer e. Other
// powers are 10^(27a) * 5^b * 2^b with 1 <= b <= 27, from M, the truncated
// leading bits of 10^(27a) (M <= M' < M + 1), and 5^b < 2^64 exactly:
// P = M * 5^b is exact, T is P's leading 128 bits, truncated, and
//     0 <= T' - T < 3:
// P' - P = (M' - M) * 5^b < 5^b, and P has at least 127 + bits(5^b) bits, so
// dropping those beyond 128 divides that error by at least 2^(bits(5^b) - 1),
// leaving less than 2; the truncation of P adds less than 1.
//
// The true product X' = W * T' is the value times a power of two, and for
// X = W * T (256 bits)
//     0 <= X' - X = W * (T' - T) < 3 * 2^128.
// X >= 2^254, and the value keeps the top 64 bits of X (fewer for subnormals),
// so the bits it drops weigh 2^191 or more: half a unit of the result is at
// least 2^190, the error below 2^130. The rounding of X' is therefore that of
// X unless the dropped part of X lies in [half - 3 * 2^128, half], the only
// place where adding something below 3 * 2^128 can reach the midpoint; there
// the answer is left undecided. A dropped part just under a whole unit cannot
// mislead: X rounds up to the next value and X' lies just above it. For
// 0 <= q <= 55, 5^q < 2^128 makes the entry for 10^q exact (T = T'), so X is
// exact and ties are decided, to even.
//
// The usual case takes only H, X's top 128 bits, computed without the low
// product of W and T: H * 2^128 <= X' < (H + 5) * 2^128 (the missing product
// can carry at most 1 into H, the bits below H add less than 1), and less
// than (2H + 10) * 2^127 once H is shifted to put its top bit at 127. There
// the undecided range is 10 units of 2^127 wide out of 2^64 units of the
// result: about one random text in 2^59.

namespace {

struct Wide {  // a 256-bit number
    uint128 high;
    uint128 low;
};

using decimal_to_binary::highHalf;
using decimal_to_binary::leadingZeros;
using decimal_to_binary::lowHalf;

Wide multiply(uint128 x, uint128 y)
{
    uint128 p00 = uint128{lowHalf(x)} * lowHalf(y), p01 = uint128{lowHalf(x)} * highHalf(y);
    uint128 p10 = uint128{highHalf(x)} * lowHalf(y), p11 = uint128{highHalf(x)} * highHalf(y);
    uint128 middle = (p00 >> 64) + lowHalf(p01) + lowHalf(p10);
    return {p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), (middle << 64) | lowHalf(p00)};
}

using extended_format::exponentBias;
using extended_format::fractionBits;
using extended_format::leastUnitExponent;
using extended_format::overflowExponent;

struct Scaled {     // a nonzero w * 10^q in range, as W * T' * 2^scale
    uint128 w;      // W
    uint128 power;  // T
    int64_t scale;
    bool exact;  // T = T'
};

// q within [leastPower, greatestPower].
[[gnu::always_inline]] inline Scaled scaled(uint128 w, int64_t q)
{
    using namespace powers_of_ten;
    static_assert(directLeast <= 0 && directGreatest >= 55, "the exact powers are entries of their own");
    int shift = leadingZeros(w);
    int64_t exponent = binaryExponent(q) - 127 - shift;
    if (q >= directLeast && q <= directGreatest) {
        const Leading& power = direct[q - directLeast];
        return {w << shift, uint128{power.high} << 64 | power.low, exponent, q >= 0 && q <= 55};
    }
    int index = static_cast<int>((q - int64_t{firstMultiple} * step - 1) / step);  // nonnegative
    int b = static_cast<int>(q - int64_t{firstMultiple + index} * step);           // 1..27
    uint64_t five = fives[b];
    // P = M * 5^b = upper * 2^64 + lower, with upper >= 2^64 since 5^b >= 5.
    uint128 lowerProduct = uint128{multiples[index].low} * five;
    uint128 upper = uint128{multiples[index].high} * five + (lowerProduct >> 64);
    uint64_t lower = lowHalf(lowerProduct);
    int spare = __builtin_clzll(highHalf(upper));  // P has 192 - spare bits
    uint128 power = (upper << spare) | ((lower >> 1) >> (63 - spare));
    // 10^q = P' * 2^(e(27a) - 127 + b), and T = P >> (64 - spare).
    exponent = binaryExponent(q - b) - 127 + b + (64 - spare) - shift;
    return {w << shift, power, exponent, false};
}

// Rounds W * T' * 2^scale from the full product, for any scale.
RoundedDecimal roundFullProduct(const Scaled& value)
{
    Wide product = multiply(value.w, value.power);
    int top = 254 + static_cast<int>(product.high >> 127);  // X's top bit
    int64_t biased = top + value.scale + exponentBias;
    if (biased >= overflowExponent) return {Rounding::overflow, 0, 0};
    bool normal = biased >= 1;
    // Keep X >> dropped; only the top word can hold kept bits (dropped >= 191).
    int64_t inHigh = (normal ? top - fractionBits : leastUnitExponent - value.scale) - 128;
    if (inHigh >= 130) return {Rounding::decided, 0, 0};  // X' < 2^257 <= half
    if (inHigh == 129) {  // half is 2^256: only an X within the error of it could reach it
        bool near = !value.exact && product.high >= ~uint128{0} - 2;
        return {near ? Rounding::undecided : Rounding::decided, 0, 0};
    }
    uint128 kept = inHigh == 128 ? 0 : product.high >> inHigh;
    uint128 rest = inHigh == 128 ? product.high : product.high & ((uint128{1} << inHigh) - 1);
    uint128 half = uint128{1} << (inHigh - 1);
    bool above = rest > half || (rest == half && product.low != 0);
    bool tie = rest == half && product.low == 0;
    if (!value.exact && !above && rest + 4 > half) return {Rounding::undecided, 0, 0};
    if (above || (value.exact && tie && (kept & 1) != 0)) ++kept;
    if (!normal) {  // a subnormal that rounds up to the integer bit is the least normal value
        return {Rounding::decided, static_cast<uint16_t>(kept >> fractionBits), lowHalf(kept)};
    }
    if ((kept >> 64) != 0) {  // rounded up across a power of two
        kept >>= 1;
        ++biased;
        if (biased >= overflowExponent) return {Rounding::overflow, 0, 0};
    }
    return {Rounding::decided, static_cast<uint16_t>(biased), lowHalf(kept)};
}

}  // namespace

RoundedDecimal roundDecimalFullProduct(uint128 w, int64_t q)
{
    if (w == 0 || q < powers_of_ten::leastPower) return {Rounding::decided, 0, 0};
    if (q > powers_of_ten::greatestPower) return {Rounding::overflow, 0, 0};
    return roundFullProduct(scaled(w, q));
}

RoundedDecimal roundDecimalAnyPower(uint128 w, int64_t q)
{
    if (w == 0 || q < powers_of_ten::leastPower) return {Rounding::decided, 0, 0};
    if (q > powers_of_ten::greatestPower) return {Rounding::overflow, 0, 0};
    Scaled value = scaled(w, q);
    RoundedDecimal result;
    if (!value.exact &&
        decimal_to_binary::roundTopHalf(decimal_to_binary::multiplyHigh(value.w, value.power), value.scale, result)) {
        return result;
    }
    return roundFullProduct(value);
}
