// The order of borders, as integers: the readable definition, and the
// comparisons with one fixed border, the sort's pivot, that the sort uses.
#pragma once

#include <cstdint>

#include "extended_format.h"
#include "segments.h"
#include "uint128.h"

// The 80 bits of a border as one integer, the sign-and-exponent word above
// the 64-bit significand; that word is taken as signed or as unsigned.
typedef int128 BorderBits;

// A border's key: one signed integer that orders like the border's values
// (borderKey).
typedef int128 BorderKey;

template <bool SignedTop>
inline BorderBits borderBits(const Border& border)
{
    uint16_t word = borderSignExponent(border);
    BorderBits top = SignedTop ? BorderBits{static_cast<int16_t>(word)} : BorderBits{word};
    return top << 64 | borderSignificand(border);
}

// The value of a border as one signed integer that orders like the values:
// the magnitude (exponent over significand, 79 bits) with the border's sign.
// -0 and +0 both give 0. Rests on borders being finite and canonical.
inline BorderKey borderKey(uint16_t signExponent, uint64_t significand)
{
    using namespace extended_format;
    BorderKey magnitude = static_cast<BorderKey>(signExponent & exponentMask) << 64 | significand;
    return signExponent & signBit ? -magnitude : magnitude;
}

inline BorderKey borderKey(const Border& border)
{
    return borderKey(borderSignExponent(border), borderSignificand(border));
}

// a < b: the one order of borders, for the check of an answer's two borders,
// the sort and the sweep. -0 and +0 are equal.
inline bool borderLess(const Border& a, const Border& b) { return borderKey(a) < borderKey(b); }

enum class PivotSign { negative, zero, positive };

inline PivotSign pivotSign(const Border& pivot)
{
    uint16_t word = borderSignExponent(pivot);
    if (borderSignificand(pivot) == 0 && (word & extended_format::exponentMask) == 0) return PivotSign::zero;
    return word & extended_format::signBit ? PivotSign::negative : PivotSign::positive;
}

// a < x and x < a for the fixed border x, one integer comparison each.
//
// Rule it rests on: every border comes from the parser, so it
// is finite and canonical (the significand's top bit is set exactly when the
// exponent is not zero; no unnormal or pseudo-denormal encodings). Then the
// 79 bits below the sign, exponent over significand, order like the
// magnitudes. With s(a) the bits taken signed and u(a) taken unsigned:
//   x > 0:  a < x  <=>  s(a) < s(x)     every negative a, -0 too, is below
//   x <= 0: a < x  <=>  u(-|x|) < u(a)  only negatives of larger magnitude
//   x < 0:  x < a  <=>  u(a) < u(x)     every positive a, +0 too, is above
//   x >= 0: x < a  <=>  s(|x|) < s(a)   only positives of larger magnitude
// so -0 and +0 compare equal, with each other and with a pivot of either sign.
template <PivotSign Sign>
struct PivotOrder {
    static constexpr bool signedBelow = Sign == PivotSign::positive;
    static constexpr bool signedAbove = Sign != PivotSign::negative;

    explicit PivotOrder(Border pivot)
    {
        uint16_t word = borderSignExponent(pivot);
        Border negative = makeBorder(static_cast<uint16_t>(word | extended_format::signBit), borderSignificand(pivot));
        Border magnitude =
            makeBorder(static_cast<uint16_t>(word & extended_format::exponentMask), borderSignificand(pivot));
        belowBound = signedBelow ? borderBits<true>(pivot) : borderBits<false>(negative);
        aboveBound = signedAbove ? borderBits<true>(magnitude) : borderBits<false>(pivot);
    }

    // a < x
    bool below(const Border& a) const
    {
        if constexpr (signedBelow) return borderBits<true>(a) < belowBound;
        return belowBound < borderBits<false>(a);
    }

    // x < a
    bool above(const Border& a) const
    {
        if constexpr (signedAbove) return aboveBound < borderBits<true>(a);
        return borderBits<false>(a) < aboveBound;
    }

    BorderBits belowBound;
    BorderBits aboveBound;
};
