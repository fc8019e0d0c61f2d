// The correctly rounded 80-bit extended value of w * 10^q, for an exact
// decimal significand w of up to 38 digits, when 128-bit arithmetic can
// decide it; the rare texts it cannot decide go to a slower exact conversion.
#pragma once

#include <cstdint>
#include <cstring>

__extension__ typedef unsigned __int128 uint128;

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
};

// Rounds to nearest, ties to even. w <= 10^38; any q.
RoundedDecimal roundDecimal(uint128 w, int64_t q);

// What roundDecimal computes, by the full 256-bit product every time: its
// definition, and what it does itself for subnormals, overflow and the exact
// powers.
RoundedDecimal roundDecimalByFullProduct(uint128 w, int64_t q);

inline long double extendedFromBits(uint16_t exponent, uint64_t significand, bool negative)
{
    long double value = 0;
    uint16_t signExponent = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&value) + 8, &signExponent, 2);
    return value;
}
