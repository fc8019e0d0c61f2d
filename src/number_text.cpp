#include "number_text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "decimal_exact.h"
#include "decimal_scan.h"
#include "decimal_to_binary.h"
#include "digit_words.h"
#include "extended_format.h"

using namespace decimal_scan;
using namespace digit_words;
using powers_of_ten::tens;

namespace {

int hexDigit(char c)
{
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ParsedInteger parseInteger(std::string_view text)
{
    text = upToNul(text);
    size_t at = skipBlanks(text);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::string_view rest = text.substr(at);
    size_t prefix = 0;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        prefix = 1;
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        prefix = 2;
    }
    std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return {0, false};
    if (prefix > 0) {
        uint32_t pattern = 0;
        int significant = 0;
        for (char c : digits) {
            int digit = hexDigit(c);
            if (digit < 0) return {0, false};
            if (pattern != 0 || digit != 0) ++significant;
            if (significant > 8) return {0, false};
            pattern = pattern << 4 | static_cast<uint32_t>(digit);
        }
        if (negative) pattern = 0u - pattern;
        return {static_cast<int32_t>(pattern), true};
    }
    constexpr uint64_t magnitudeLimit = uint64_t{1} << 31;
    uint64_t magnitude = 0;
    for (char c : digits) {
        if (!isDigit(c)) return {0, false};
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > magnitudeLimit) magnitude = magnitudeLimit + 1;  // saturate: out of range either way
    }
    if (magnitude > (negative ? magnitudeLimit : magnitudeLimit - 1)) return {0, false};
    int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return {static_cast<int32_t>(value), true};
}

namespace {

// A result as plain integers while it is made: a ParsedReal holds a Border,
// an array, which the compiler assembles a byte at a time where the paths
// that return it join.
struct RealBits {
    uint64_t significand;
    uint16_t signExponent;
    bool ok;
};

[[gnu::always_inline]] inline ParsedReal parsedOf(RealBits bits)
{
    static_assert(offsetof(ParsedReal, value) == 0 && offsetof(ParsedReal, ok) == 10 && sizeof(Border) == 10 &&
                  offsetof(RealBits, signExponent) == 8 && offsetof(RealBits, ok) == 10);
    ParsedReal result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

RealBits bitsOf(const ParsedReal& parsed)
{
    return {borderSignificand(parsed.value), borderSignExponent(parsed.value), parsed.ok};
}

// w * 10^exponent for an exact significand 0 < w < 10^38: one rounding of
// the exact product when w fits in a word and the power is small, otherwise
// the 128-bit products, which may leave it undecided.
[[gnu::always_inline]] inline RoundedDecimal roundSignificand(uint128 w, int64_t exponent)
{
    if (w >> 64 == 0 && static_cast<uint64_t>(exponent) <= smallPowerLimit) {
        return roundSmallPower(static_cast<uint64_t>(w), static_cast<int>(exponent));
    }
    return roundDecimal(w, exponent);
}

// The texts parseReal's short path leaves: more than 38 significant digits,
// or too near a midpoint for the products.
[[gnu::noinline]] RealBits parseAgain(std::string_view text) { return bitsOf(roundDecimalText(scanDecimal(text))); }

// The run of digits at `at` appended to w, which then holds `count` digits,
// while there are at most `limit`: eight at a time while the text has eight
// more and they are digits, then one at a time. A measured run first reads
// eight bytes and takes as many digits as begin them, with no branch on how
// many: the length of a whole part is a coin toss, where a loop's end would
// be mispredicted; a fraction's length repeats from text to text, and a loop
// that foresees its end costs less. False, with `at` at the first digit that
// did not fit, when they do not all fit.
template <bool measured, typename Word>
[[gnu::always_inline]] inline bool appendDigits(const char*& at, const char* end, Word& w, int& count, int limit)
{
    uint64_t bytes = 0;
    if (measured && end - at >= 8 && count + 8 <= limit) {
        std::memcpy(&bytes, at, 8);
        int length = leadingDigits(bytes);
        w = w * tens[length] + digitsValue(bytes, length);
        count += length;
        at += length;
        if (length < 8) return true;
    }
    while (end - at >= 8 && count + 8 <= limit && (std::memcpy(&bytes, at, 8), notDigits(bytes) == 0)) {
        w = w * tens[8] + digitsValue(bytes, 8);
        count += 8;
        at += 8;
    }
    for (; at != end && isDigit(*at); ++at) {
        if (count == limit) return false;
        w = w * 10 + static_cast<unsigned>(*at - '0');
        ++count;
    }
    return true;
}

// The mantissa from its first significant digit or its point, or from where
// a narrower word left it, into w while its digits fit in `limit`; false when
// they do not, with the scan where it stopped.
template <typename Word>
[[gnu::always_inline]] inline bool scanMantissa(const char*& at, const char* end, Word& w, int& count,
                                                int64_t& exponent, bool& inFraction, int limit)
{
    if (!inFraction) {
        if (!appendDigits<true>(at, end, w, count, limit)) return false;
        if (at == end || *at != '.') return true;
        ++at;
        inFraction = true;
        if (count == 0) {
            for (; at != end && *at == '0'; ++at) --exponent;
        }
    }
    int before = count;
    bool fits = appendDigits<false>(at, end, w, count, limit);
    exponent -= count - before;
    return fits;
}

// The end of parseReal's short path, from the exponent part on: w * 10^exponent
// for the digits before `at`, w < 10^38.
[[gnu::always_inline]] inline RealBits finishShort(std::string_view text, const char* at, const char* end,
                                                     uint16_t sign, uint128 w, int64_t exponent)
{
    if (at != end && (*at | 0x20) == 'e') {
        int64_t writtenExponent = 0;
        if (!scanExponent(at, end, writtenExponent)) return {0, 0, false};
        exponent += writtenExponent;
    }
    if (at != end && *at != '\0') return {0, 0, false};
    RoundedDecimal rounded{Rounding::decided, 0, 0};  // zero, unless w is not
    if (w != 0) {
        rounded = roundSignificand(w, exponent);
        if (rounded.outcome == Rounding::undecided) return parseAgain(text);
    }
    return {rounded.significand, static_cast<uint16_t>(rounded.exponent | sign), rounded.outcome == Rounding::decided};
}

// parseReal's short path: up to 19 significant digits in one word, up to 38
// in two, rounded by the usual powers; any other text goes to the general
// path. It reads eight bytes only where the text has them.
[[gnu::always_inline]] inline RealBits parseShort(std::string_view text, const char* at, const char* end, bool negative)
{
    uint16_t sign = negative ? extended_format::signBit : 0;
    while (at != end && *at == '0') ++at;
    uint64_t w = 0;
    int count = 0;
    int64_t exponent = 0;
    bool inFraction = false;
    if (scanMantissa(at, end, w, count, exponent, inFraction, wordDigits)) [[likely]] {
        return finishShort(text, at, end, sign, w, exponent);
    }
    uint128 wide = w;
    if (scanMantissa(at, end, wide, count, exponent, inFraction, keptSignificant)) {
        return finishShort(text, at, end, sign, wide, exponent);
    }
    return parseAgain(text);
}

// parseReal's usual texts: after the sign, 8 to 17 bytes of up to eight
// whole digits, a point and up to eight fraction digits. One load from each
// end of them finds both runs at once, the whole part from the first byte
// and the fraction back from the last, so that neither waits for the other;
// any other text goes on to the short path.
[[gnu::always_inline]] inline RealBits parseWindow(std::string_view text)
{
    const char* at = text.data();
    const char* end = at + text.size();
    bool negative = false;
    if (!scanSign(at, end, negative)) return {0, 0, false};
    if (end - at >= 8 && end - at <= 17) {
        uint64_t tail = 0;
        std::memcpy(&tail, end - 8, 8);
        int fraction = std::countl_zero(notDigits(tail)) >> 3;  // 8 when all are digits
        if (fraction < end - at && end[-1 - fraction] == '.') {  // texts with an exponent leave here
            uint64_t head = 0;
            std::memcpy(&head, at, 8);
            int whole = std::countr_zero(notDigits(head)) >> 3;
            if (whole + 1 + fraction == end - at) {  // the point is the first byte that is not a digit
                uint64_t w = digitsValue(head, whole) * tens[fraction] + lastDigitsValue(tail, fraction);
                return finishShort(text, end, end, negative ? extended_format::signBit : 0, w, -fraction);
            }
        }
    }
    return parseShort(text, at, end, negative);
}

}  // namespace

ParsedReal roundDecimalText(const DecimalText& decimal)
{
    ParsedReal result;
    uint16_t sign = decimal.negative ? extended_format::signBit : 0;
    result.ok = decimal.valid;
    if (!decimal.valid || decimal.significand == 0) {
        result.value = makeBorder(sign, 0);
        return result;
    }
    // A truncated significand has all 38 digits, so it never takes the small
    // powers' exact product.
    RoundedDecimal rounded = roundSignificand(decimal.significand, decimal.exponent);
    if (decimal.truncated && rounded.outcome != Rounding::undecided) {
        // The dropped digits put the value strictly between w and w + 1
        // (scaled; w < 10^38, so w + 1 is in range); when both ends round
        // alike, so does the value.
        RoundedDecimal upper = roundDecimal(decimal.significand + 1, decimal.exponent);
        if (upper != rounded) rounded.outcome = Rounding::undecided;
    }
    if (rounded.outcome == Rounding::undecided) rounded = roundDecimalExactly(decimal);
    result.ok = rounded.outcome == Rounding::decided;
    result.value = makeBorder(static_cast<uint16_t>(rounded.exponent | sign), rounded.significand);
    return result;
}

ParsedReal parseReal(std::string_view text) { return parsedOf(parseWindow(text)); }
