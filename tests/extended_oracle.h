// Borders to and from the tests' extended values, for tests and benchmarks
// that build or check values with the compiler's arithmetic. Extended is long
// double where that holds every 80-bit value: where it is the 80-bit format
// (x86) a border is its bytes; where it is IEEE binary128 (AArch64, s390x,
// RISC-V and MIPS Linux), with the same exponent range and more digits,
// values are converted, so comparisons of long doubles are comparisons of the
// borders. Where long double cannot hold every 80-bit value (double, on 32-bit
// ARM; IBM's double-double, with double's exponent range, on 64-bit POWER)
// Extended is the format in software (soft_extended.h). Literals of values
// that only the 80-bit format holds carry the suffix _ext. The program itself
// never uses long double.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "segments.h"
#include "soft_extended.h"

// Whether long double is the 80-bit format itself (in 16 bytes on 64-bit x86,
// in 12 on 32-bit x86), so that the C library's strtold can stand as an
// oracle of the correctly rounded 80-bit value.
inline constexpr bool longDoubleIsExtended = LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384;
inline constexpr bool longDoubleHoldsExtended = longDoubleIsExtended || (LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384);

// Whether strtold is the oracle of the correctly rounded 80-bit value: with
// the GNU C library where long double is that format. Elsewhere it rounds to
// binary128 (AArch64, s390x, RISC-V, MIPS), whose second rounding to 64 bits
// can miss a midpoint, to double (32-bit ARM) or to double-double (POWER), or
// misrounds subnormal ties (MinGW's).
#if defined(__GLIBC__)
inline constexpr bool strtoldIsOracle = longDoubleIsExtended;
#else
inline constexpr bool strtoldIsOracle = false;
#endif

// The first statement of a test whose oracle is strtold.
#define SKIP_UNLESS_STRTOLD_IS_EXTENDED() \
    if (!strtoldIsOracle) GTEST_SKIP() << "strtold is not a correctly rounded 80-bit oracle here"
static_assert(longDoubleHoldsExtended || LDBL_MANT_DIG == 53 || LDBL_MANT_DIG == 106,
              "long double is the 80-bit format, binary128 that holds it exactly, double or double-double");

#if LDBL_MANT_DIG == 64 || (LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384)

using Extended = long double;

constexpr long double operator""_ext(long double value) { return value; }

// value * 2^n.
inline long double scaledExtended(long double value, int n) { return std::ldexp(value, n); }

inline bool isNegative(long double value) { return std::signbit(value); }

inline Border borderOf(long double value)
{
    if constexpr (longDoubleIsExtended) {
        Border border;
        std::memcpy(border.bytes, &value, sizeof border.bytes);
        return border;
    } else {
        uint16_t sign = std::signbit(value) ? 0x8000 : 0;
        value = std::fabs(value);
        if (value == 0) return makeBorder(sign, 0);
        if (std::isinf(value)) return makeBorder(sign | 0x7FFF, uint64_t{1} << 63);
        if (std::isnan(value)) return makeBorder(sign | 0x7FFF, uint64_t{3} << 62);
        // value = fraction * 2^exponent with fraction in [1/2, 1): a 64-bit
        // significand, rounded to nearest even, times 2^(exponent - 64);
        // below the least normal, 2^-16382, the significand's scale is fixed.
        int exponent = 0;
        std::frexp(value, &exponent);
        int scale = exponent - 1 < -16382 ? 16382 + 63 : 64 - exponent;
        long double scaled = std::nearbyint(std::ldexp(value, scale));
        if (scaled == 0x1p64L) {
            scaled = 0x1p63L;
            --scale;
        }
        auto significand = static_cast<uint64_t>(scaled);
        int biased = significand >> 63 ? 16383 + 63 - scale : 0;
        return makeBorder(static_cast<uint16_t>(sign | biased), significand);
    }
}

inline long double valueOf(const Border& border)
{
    if constexpr (longDoubleIsExtended) {
        long double value = 0;
        std::memcpy(&value, border.bytes, sizeof border.bytes);
        return value;
    } else {
        uint16_t word = borderSignExponent(border);
        int biased = word & 0x7FFF;
        if (biased == 0x7FFF) {
            bool infinite = borderSignificand(border) << 1 == 0;
            long double special = infinite ? HUGE_VALL : NAN;
            return word & 0x8000 ? -special : special;
        }
        long double magnitude =
            std::ldexp(static_cast<long double>(borderSignificand(border)), (biased == 0 ? 1 : biased) - 16383 - 63);
        return word & 0x8000 ? -magnitude : magnitude;
    }
}

// The 80-bit value next to value toward toward: std::nextafter in that format.
inline long double nextExtended(long double value, long double toward)
{
    constexpr long double leastSubnormal = 0x1p-16445L;
    if (value == toward) return toward;
    // From either zero, by the direction alone (MinGW's nextafterl steps from
    // -0 to the negative side whatever the direction).
    if (value == 0) return toward > 0 ? leastSubnormal : -leastSubnormal;
    if constexpr (longDoubleIsExtended) {
        return std::nextafter(value, toward);
    } else {
        long double magnitude = std::fabs(value);
        int exponent = 0;  // magnitude in [2^(exponent-1), 2^exponent)
        std::frexp(magnitude, &exponent);
        bool normal = exponent - 1 >= -16382;
        long double unit = normal ? std::ldexp(1.0L, exponent - 64) : leastSubnormal;
        if ((toward > value) == (value > 0)) {
            magnitude += unit;
        } else {
            bool powerOfTwo = magnitude == std::ldexp(1.0L, exponent - 1);
            magnitude -= powerOfTwo && exponent - 1 > -16382 ? unit / 2 : unit;
        }
        return value < 0 ? -magnitude : magnitude;
    }
}

#else

using Extended = SoftExtended;

consteval SoftExtended operator""_ext(const char* text) { return softHexLiteral(text); }

inline Extended scaledExtended(Extended value, int n) { return scaled(value, n); }

inline bool isNegative(SoftExtended value) { return value.negative(); }

inline Border borderOf(SoftExtended value) { return makeBorder(value.signExponent, value.significand); }

inline SoftExtended valueOf(const Border& border)
{
    SoftExtended value;
    value.signExponent = borderSignExponent(border);
    value.significand = borderSignificand(border);
    return value;
}

inline SoftExtended nextExtended(SoftExtended value, SoftExtended toward) { return nextSoft(value, toward); }

#endif

// The largest finite 80-bit value (LDBL_MAX, where that is the format).
inline constexpr Extended extendedMax = 0xf.fffffffffffffffp+16380_ext;

inline Segment makeSegment(const Border& left, const Border& right)
{
    Segment segment;
    storeSegment(segment, left, right);
    return segment;
}

inline Segment segmentOf(Extended left, Extended right) { return makeSegment(borderOf(left), borderOf(right)); }
