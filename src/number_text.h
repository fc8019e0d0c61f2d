// Conversions of the number texts of answers.
//
// Both look at the text up to its end or its first NUL byte, whichever comes
// first, and fail unless all of that is consumed. Only the blank 0x20 is a
// blank; signs are + and -. Nothing depends on the locale.
//
// Whole numbers: blanks, an optional sign, then decimal digits or a hex prefix
// ($, x, X, 0x, 0X) and hex digits. Decimal lies in -2147483648..2147483647;
// hex has at most 8 significant digits, read as a 32-bit two's-complement
// pattern, and a minus sign negates that pattern modulo 2^32.
//
// Real numbers: the grammar at the top of decimal_scan.h, by which ".", "e5"
// and "-." are accepted, as zero. The value is the correctly rounded 80-bit
// extended value of the decimal text (round to nearest, ties to even); minus
// gives -0 for a zero value; tiny values become subnormal or zero. A text
// whose value overflows the finite range fails. Length and exponent size are
// not limited.
#pragma once

#include <cstdint>
#include <string_view>

#include "segments.h"

struct ParsedInteger {
    int32_t value;
    bool ok;
};

// A real number's conversion: the border's significand and its
// sign-and-exponent word as plain integers. They come back in two registers
// whole, where a Border comes back to be stored a byte at a time and read
// again as words.
struct ParsedReal {
    uint64_t significand;
    uint16_t signExponent;
    bool ok;
};

ParsedInteger parseInteger(std::string_view text);
ParsedReal parseReal(std::string_view text);

// The border a conversion stands for.
inline Border borderOf(const ParsedReal& parsed) { return makeBorder(parsed.signExponent, parsed.significand); }

// The value of a scanned text (decimal_scan.h), by parseReal's last tier:
// what its faster tiers must agree with.
struct DecimalText;
ParsedReal roundDecimalText(const DecimalText& decimal);
