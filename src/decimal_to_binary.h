// The correctly rounded 80-bit extended value of w * 10^q, for an exact
// decimal significand w of up to 38 digits, when 128-bit arithmetic can
// decide it; the rare texts it cannot decide go to a slower exact conversion.
#pragma once

#include <cstdint>

__extension__ typedef unsigned __int128 uint128;

// The bits of a nonnegative extended value: the biased exponent (0 for
// subnormals and zero) and the 64-bit significand with its explicit integer bit.
struct ExtendedBits {
    uint16_t exponent;
    uint64_t significand;
    bool operator==(const ExtendedBits&) const = default;
};

enum class Rounding : uint8_t {
    decided,    // bits hold the correctly rounded value (maybe zero)
    overflow,   // the value rounds beyond the finite range
    undecided,  // too close to a midpoint for the error bound to tell
};

struct RoundedDecimal {
    Rounding outcome;
    ExtendedBits bits;
};

// Rounds to nearest, ties to even. w < 10^38 + 1; any q.
RoundedDecimal roundDecimal(uint128 w, int64_t q);

long double extendedFromBits(ExtendedBits bits, bool negative);
