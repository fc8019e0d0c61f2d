// A border's text: blanks, an optional sign, digits, an optional point and
// digits, an optional exponent (e or E, an optional sign, at least one digit);
// not empty after the sign.
//
// Only the blank 0x20 is a blank, and a NUL ends the text as its end does.
// Either run of digits may be empty, so ".", "e5" and "-." are texts (of
// zero). The scan finds what a text says, before any rounding:
// scanDecimalReference reads it a byte at a time, as the grammar reads, and is
// its definition; scanDecimal, beside it, reads eight bytes at a time, and a
// test holds the two equal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "uint128.h"

struct DecimalText {
    bool valid;
    bool negative;
    // A nonzero digit beyond the first 38 significant ones was left out of
    // significand; the value then lies between significand and significand + 1
    // (times the power of ten).
    bool truncated;
    uint128 significand;  // the first 38 significant digits at most
    int64_t exponent;     // value = significand * 10^exponent, saturated far beyond range
    // What the exact conversion reads: the whole part's digits from its first
    // significant one, the fraction's digits (from its first significant one
    // when the whole part has none), trailing zeros and all, and the place of
    // the first significant digit: a nonzero value lies in
    // [10^leadingPlace, 10^(leadingPlace + 1)). Views into the text.
    std::string_view wholeDigits;
    std::string_view fractionDigits;
    int64_t leadingPlace;
};

// The definition: a byte at a time.
DecimalText scanDecimalReference(std::string_view text);

// The same, eight bytes at a time.
DecimalText scanDecimal(std::string_view text);

// The pieces of the grammar that both conversions and parseReal's faster
// tiers read with.
namespace decimal_scan {

inline std::string_view upToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline size_t skipBlanks(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

// Exponents are saturated here: far beyond any finite or nonzero value, yet
// with room to add digit counts of any text that fits in memory.
inline constexpr int64_t exponentLimit = int64_t{1} << 50;

// The first 19 significant digits of a text go into one 64-bit word, the
// next 19 into another; beyond 38 only whether one is nonzero is kept.
inline constexpr int wordDigits = 19;
inline constexpr int keptSignificant = 38;

// Blanks and the sign; false when nothing follows them.
[[gnu::always_inline]] inline bool scanSign(const char*& at, const char* end, bool& negative)
{
    while (at != end && *at == ' ') ++at;
    if (at == end) return false;
    negative = *at == '-';  // no branch: the sign is a coin toss
    at += *at == '-' || *at == '+';
    return at != end && *at != '\0';
}

// The exponent from its 'e' or 'E' at `at`, saturated; false unless a digit
// follows the letter and its sign. A digit at a time: the exponent's value
// is what the conversion waits for, and a loop whose end is foreseen gives it
// sooner than a read of eight bytes does.
[[gnu::always_inline]] inline bool scanExponent(const char*& at, const char* end, int64_t& writtenExponent)
{
    ++at;
    bool negative = false;
    if (at != end) {
        negative = *at == '-';
        at += *at == '-' || *at == '+';
    }
    if (at == end || !isDigit(*at)) return false;
    int64_t value = 0;
    for (; at != end && isDigit(*at); ++at) {
        if (value < exponentLimit) value = value * 10 + (*at - '0');
    }
    value = std::min(value, exponentLimit);
    writtenExponent = negative ? -value : value;
    return true;
}

}  // namespace decimal_scan
