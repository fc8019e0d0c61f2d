// The correctly rounded 80-bit extended value of w * 10^q, for an exact
// decimal significand w of up to 38 digits, when 128-bit arithmetic can
// decide it; the rare texts it cannot decide go to a slower exact conversion.
#pragma once

#include <cstdint>

#include "extended_format.h"
#include "powers_of_ten.h"
#include "uint128.h"

enum class Rounding : uint8_t {
    decided,    // exponent and significand hold the correctly rounded value (maybe zero)
    overflow,   // the value rounds beyond the finite range
    undecided,  // too close to a midpoint for the error bound to tell
};

// A nonnegative extended value: the biased exponent (0 for subnormals and
// zero) and the 64-bit significand with its explicit integer bit.
struct RoundedDecimal {
    Rounding outcome;
    uint16_t exponent;
    uint64_t significand;
    bool operator==(const RoundedDecimal&) const = default;
};

// w * 10^q rounded to nearest, ties to even; w <= 10^38, any q. roundDecimal
// (below, inline) takes the usual powers and leaves the others to this.
RoundedDecimal roundDecimalAnyPower(uint128 w, int64_t q);

// What roundDecimal computes, by the full 256-bit product every time, which
// leaves only the texts within the product's error of a midpoint undecided:
// what roundDecimal does itself for subnormals, overflow and the exact
// powers, what the tests hold its shortcuts to, and the exact conversion's
// candidate.
RoundedDecimal roundDecimalFullProduct(uint128 w, int64_t q);

namespace decimal_to_binary {

inline uint64_t highHalf(uint128 x) { return static_cast<uint64_t>(x >> 64); }
inline uint64_t lowHalf(uint128 x) { return static_cast<uint64_t>(x); }

// For x != 0.
inline int leadingZeros(uint128 x)
{
    return highHalf(x) != 0 ? __builtin_clzll(highHalf(x)) : 64 + __builtin_clzll(lowHalf(x));
}

// The top 128 bits of x * y, or 1 less: the product of the low halves is
// left out.
inline uint128 multiplyHigh(uint128 x, uint128 y)
{
    uint128 p10 = uint128{highHalf(x)} * lowHalf(y), p11 = uint128{highHalf(x)} * highHalf(y);
    uint128 p01 = uint128{lowHalf(x)} * highHalf(y);
    uint128 middle = uint128{lowHalf(p01)} + lowHalf(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
}

// Rounds a value of (high + f) * 2^(128 + scale), 0 <= f < 5, when the
// result is normal (see decimal_to_binary.cpp for the bound); false for any
// other, which the full product decides.
inline bool roundTopHalf(uint128 high, int64_t scale, RoundedDecimal& result)
{
    int top = static_cast<int>(high >> 127);
    high += high & (uint128{0} - (1 - top));  // doubled unless the top bit is set: now
                                              // (high + f) * 2^(127 + top + scale), 0 <= f < 10
    using namespace extended_format;
    int64_t biased = scale + 127 + top + 127 + exponentBias;  // of the value's top bit
    if (biased < 1 || biased >= overflowExponent || (high >> 127) == 0) return false;
    uint64_t kept = highHalf(high);
    uint64_t rest = lowHalf(high);
    constexpr uint64_t half = uint64_t{1} << 63;
    if (rest - (half - 9) <= 9) {  // within 10 units below half
        result = {Rounding::undecided, 0, 0};
        return true;
    }
    kept += rest > half;  // no branch: which way a random text goes is a coin toss
    if (kept != 0) {
        result = {Rounding::decided, static_cast<uint16_t>(biased), kept};
    } else if (biased + 1 < overflowExponent) {  // rounded up across a power of two
        result = {Rounding::decided, static_cast<uint16_t>(biased + 1), integerBit};
    } else {
        result = {Rounding::overflow, 0, 0};
    }
    return true;
}

}  // namespace decimal_to_binary

// The greatest q for which w * 5^q, w < 2^64, always fits in 128 bits.
constexpr int smallPowerLimit = 27;

// w * 10^q rounded to nearest, ties to even, for 0 < w < 2^64 and
// 0 <= q <= smallPowerLimit: w * 5^q is exact in 128 bits (5^27 < 2^63) and
// the value is that times 2^q, so one rounding of an exact integer decides it.
// Always decided and normal.
[[gnu::always_inline]] inline RoundedDecimal roundSmallPower(uint64_t w, int q)
{
    uint128 product = uint128{w} * powers_of_ten::fives[q];
    int zeros = decimal_to_binary::leadingZeros(product);
    product <<= zeros;  // its top bit at 127, exact bits below
    uint64_t kept = decimal_to_binary::highHalf(product);
    uint64_t rest = decimal_to_binary::lowHalf(product);
    constexpr uint64_t half = uint64_t{1} << 63;
    kept += rest > half || (rest == half && (kept & 1) != 0);
    int biased = 127 - zeros + q + extended_format::exponentBias;
    if (kept == 0) {  // rounded up across a power of two
        kept = extended_format::integerBit;
        ++biased;
    }
    return {Rounding::decided, static_cast<uint16_t>(biased), kept};
}

// w * 10^q rounded to nearest, ties to even; w <= 10^38, any q. Inline for
// the powers with entries of their own but for the exact ones, in the usual
// case of a normal result.
[[gnu::always_inline]] inline RoundedDecimal roundDecimal(uint128 w, int64_t q)
{
    using namespace decimal_to_binary;
    using namespace powers_of_ten;
    constexpr uint64_t directCount = directGreatest - directLeast + 1;
    // q has an entry of its own and is negative or beyond the exact powers.
    if (static_cast<uint64_t>(q - directLeast) < directCount && static_cast<uint64_t>(q) > 55 && w != 0) {
        const Leading& power = direct[q - directLeast];
        uint128 high = 0;
        int shift = 0;           // w * 2^shift has its top bit at 127
        if (highHalf(w) == 0) {  // up to 19 digits: the product's top half exactly, in two steps
            shift = 64 + __builtin_clzll(lowHalf(w));
            uint64_t normalized = lowHalf(w) << (shift - 64);
            high = uint128{normalized} * power.high + ((uint128{normalized} * power.low) >> 64);
        } else {
            shift = __builtin_clzll(highHalf(w));
            high = multiplyHigh(w << shift, uint128{power.high} << 64 | power.low);
        }
        RoundedDecimal result;
        if (roundTopHalf(high, binaryExponent(q) - 127 - shift, result)) return result;
    }
    return roundDecimalAnyPower(w, q);
}
