// The numbers of the 80-bit extended format, which a Border (segments.h)
// holds: a 16-bit sign-and-exponent word over a 64-bit significand whose top
// bit, the integer bit, is explicit.
#pragma once

#include <cstdint>

namespace extended_format {

// The sign-and-exponent word: the sign in its top bit, the biased exponent
// below it.
inline constexpr int signPlace = 15;
inline constexpr uint16_t signBit = uint16_t{1} << signPlace;
inline constexpr uint16_t exponentMask = signBit - 1;

// The significand's bits below the integer bit.
inline constexpr int fractionBits = 63;

// A normal value is significand * 2^(biased - exponentBias - fractionBits),
// biased from 1 to overflowExponent - 1; biased 0 holds zero and the
// subnormals, whose unit is 2^leastUnitExponent, the least subnormal.
// overflowExponent is infinity's: a value that rounds to it has overflowed.
inline constexpr int exponentBias = 16383;
inline constexpr int overflowExponent = 0x7FFF;
inline constexpr int leastUnitExponent = 1 - exponentBias - fractionBits;  // -16445

// Set in the significand exactly when the biased exponent is not zero.
inline constexpr uint64_t integerBit = uint64_t{1} << fractionBits;

}  // namespace extended_format
