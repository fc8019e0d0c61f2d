// The exact conversion: the definition of every border's value, for the
// texts the 128-bit paths cannot decide.
#pragma once

#include <cstdint>
#include <string_view>

#include "decimal_to_binary.h"  // RoundedDecimal, Rounding

// The correctly rounded (nearest, ties to even) magnitude of the decimal text
// mantissa * 10^writtenExponent: mantissa is digits with at most one point,
// as scanDecimal's DecimalText::mantissa (leading zeros, an empty side of the
// point and any length allowed); writtenExponent is DecimalText::exponentPart
// (saturated far beyond range). Result: Rounding::decided with the biased
// exponent (0 for subnormal and zero) and the 64-bit significand, or
// Rounding::overflow when it rounds beyond the largest finite value. Never
// Rounding::undecided. No allocation: fixed storage.
RoundedDecimal roundDecimalExactly(std::string_view mantissa, int64_t writtenExponent);
