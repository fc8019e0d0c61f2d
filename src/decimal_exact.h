// The exact conversion: the last tier, which decides every border's value,
// for the texts the 128-bit paths cannot decide.
#pragma once

#include "decimal_scan.h"
#include "decimal_to_binary.h"  // RoundedDecimal, Rounding

// The correctly rounded (nearest, ties to even) magnitude of a valid scanned
// text, from its significant digits (DecimalText::wholeDigits and
// fractionDigits, any length) and the place of the first of them
// (DecimalText::leadingPlace). Result: Rounding::decided with the biased
// exponent (0 for subnormal and zero) and the 64-bit significand, or
// Rounding::overflow when it rounds beyond the largest finite value. Never
// Rounding::undecided. No allocation: fixed storage.
RoundedDecimal roundDecimalExactly(const DecimalText& decimal);
