// The conversions of number texts (number_text.h): whole numbers by their
// grammar as it reads, real numbers through tiers, each for fewer texts than
// the next and faster:
//
//   parseShortFixedPoint  8 to 17 bytes after the sign: up to eight whole
//                         digits, a point and up to eight fraction digits, in
//                         one load from each end, alone or before an exponent
//                         of up to four digits (in those 17 bytes), read back
//                         from the end of the text. Any other text goes on to
//   parseUpTo38Digits     up to 38 significant digits and any exponent, in
//                         one word or two, rounded by roundSignificand. More
//                         digits, or a value too near a midpoint for the
//                         128-bit products, go on to
//   parseAnyLength        the scan of the whole text (decimal_scan.h) and
//                         roundDecimalText: the products from its first 38
//                         digits, which bracket the value when digits were
//                         dropped; what they leave undecided goes to
//                         roundDecimalExactly (decimal_exact.h), which decides
//                         every text.
#include "number_text.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "byte_order.h"
#include "decimal_exact.h"
#include "decimal_scan.h"
#include "decimal_to_binary.h"
#include "digit_words.h"
#include "extended_format.h"

using namespace decimal_scan;
using namespace digit_words;
using powers_of_ten::tens;

namespace {

// The tiers, in the order a text meets them.
[[gnu::always_inline]] inline ParsedReal parseShortFixedPoint(std::string_view text);
[[gnu::always_inline]] inline ParsedReal parseUpTo38Digits(std::string_view text, const char* at, const char* end,
                                                           bool negative);
[[gnu::noinline]] ParsedReal parseAnyLength(std::string_view text);

}  // namespace

ParsedReal parseReal(std::string_view text) { return parseShortFixedPoint(text); }

namespace {

// The steps the tiers share.

// w * 10^exponent for an exact significand 0 < w < 10^38: one rounding of
// the exact product when w fits in a word and the power is small, otherwise
// the 128-bit products, which may leave it undecided.
[[gnu::always_inline]] inline RoundedDecimal roundSignificand(uint128 w, int64_t exponent)
{
    if ((w >> 64) == 0 && static_cast<uint64_t>(exponent) <= smallPowerLimit) {
        return roundSmallPower(static_cast<uint64_t>(w), static_cast<int>(exponent));
    }
    return roundDecimal(w, exponent);
}

// The rest of a text whose mantissa, before `at`, is w * 10^exponent with
// w < 10^38: the exponent and the end, then the rounding.
[[gnu::always_inline]] inline ParsedReal parseExponentAndRound(std::string_view text, const char* at, const char* end,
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
        if (rounded.outcome == Rounding::undecided) return parseAnyLength(text);
    }
    return {rounded.significand, static_cast<uint16_t>(rounded.exponent | sign), rounded.outcome == Rounding::decided};
}

// The run of digits at `at` appended to w, which then holds `count` digits,
// while there are at most `limit`: eight at a time while the text has eight
// more and they are digits, then one at a time. A whole part first reads
// eight bytes and takes as many digits as begin them, with no branch on how
// many: its length is a coin toss, where a loop's end would be mispredicted;
// a fraction's length repeats from text to text, and a loop that foresees its
// end costs less. False, with `at` at the first digit that did not fit, when
// they do not all fit.
template <bool wholePart, typename Word>
[[gnu::always_inline]] inline bool appendDigits(const char*& at, const char* end, Word& w, int& count, int limit)
{
    uint64_t bytes = 0;
    if (wholePart && end - at >= 8 && count + 8 <= limit) {
        bytes = byte_order::loadLittle64(at);
        int length = leadingDigits(bytes);
        w = w * tens[length] + digitsValue(bytes, length);
        count += length;
        at += length;
        if (length < 8) return true;
    }
    while (end - at >= 8 && count + 8 <= limit && (bytes = byte_order::loadLittle64(at), notDigits(bytes) == 0)) {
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
        if (!appendDigits</*wholePart=*/true>(at, end, w, count, limit)) return false;
        if (at == end || *at != '.') return true;
        ++at;
        inFraction = true;
        if (count == 0) {
            for (; at != end && *at == '0'; ++at) --exponent;
        }
    }
    int before = count;
    bool fits = appendDigits</*wholePart=*/false>(at, end, w, count, limit);
    exponent -= count - before;
    return fits;
}

// The tiers.

// The window: a mantissa [at, mantissaEnd) of 8 to 17 bytes, up to eight
// whole digits, a point and up to eight fraction digits, whose last eight
// bytes are `tail` and whose fraction has the `fractionCount` digits that end
// it. One load from each end finds both runs at once, the whole part from the
// first byte and the fraction back from the last, so that neither waits for
// the other. False for any other mantissa.
[[gnu::always_inline]] inline bool readWindow(const char* at, const char* mantissaEnd, uint64_t tail, int fractionCount,
                                              uint64_t& w)
{
    if (fractionCount == mantissaEnd - at || mantissaEnd[-1 - fractionCount] != '.') return false;
    uint64_t head = byte_order::loadLittle64(at);
    int wholeCount = std::countr_zero(notDigits(head)) >> 3;
    // The point is the first byte that is not a digit; so the mantissa has
    // at most 17 bytes.
    if (wholeCount + 1 + fractionCount != mantissaEnd - at) return false;
    w = digitsValue(head, wholeCount) * tens[fractionCount] + lastDigitsValue(tail, fractionCount);
    return true;
}

// The number the last `count` bytes of a text write (all digits), a byte at
// a time: with the count a constant, each byte's place is known, and the
// value is ready a few steps after the loads.
template <int count>
[[gnu::always_inline]] inline int64_t lastDigits(const char* end)
{
    int64_t value = 0;
    for (int k = count; k > 0; --k) value = value * 10 + (end[-k] - '0');
    return value;
}

// A window before an exponent of `exponentBytes` bytes from its letter to
// the end of the text: 'e' or 'E', an optional sign and the digits that end
// the text, which the caller has seen to be digits, as many as the letter and
// the sign leave of the count. The count is a constant, told apart
// by a branch, and so is whether a sign comes first, so that neither the
// loads nor the exponent's value wait for the bytes that told them: the
// value the conversion waits for longest. False for any other text.
template <int exponentBytes>
[[gnu::always_inline]] inline bool readWindowAndExponent(const char* at, const char* end, uint64_t& w,
                                                         int64_t& exponent)
{
    const char* letter = end - exponentBytes;
    if (letter - at < 8 || (*letter | 0x20) != 'e') return false;
    uint64_t mantissaTail = byte_order::loadLittle64(letter - 8);
    int fractionCount = std::countl_zero(notDigits(mantissaTail)) >> 3;
    if (!readWindow(at, letter, mantissaTail, fractionCount, w)) return false;
    int64_t written = 0;
    if (letter[1] == '-' || letter[1] == '+') {
        written = lastDigits<exponentBytes - 2>(end);
        if (letter[1] == '-') written = -written;
    } else {
        written = lastDigits<exponentBytes - 1>(end);
    }
    exponent = written - fractionCount;
    return true;
}

// The usual texts: after the sign, 8 to 17 bytes of a window, alone or
// followed by an exponent of one to four digits, read back from the end of
// the text with no loop. The digits that end the text are the fraction's, or
// the exponent's when a sign or the letter comes before them. Any other text
// goes on to parseUpTo38Digits.
[[gnu::always_inline]] inline ParsedReal parseShortFixedPoint(std::string_view text)
{
    const char* at = text.data();
    const char* end = at + text.size();
    bool negative = false;
    if (!scanSign(at, end, negative)) return {0, 0, false};
    uint16_t sign = negative ? extended_format::signBit : 0;
    constexpr int shortExponentDigits = 4;
    if (end - at >= 8 && end - at <= 17) {  // longer texts leave at once
        uint64_t tail = byte_order::loadLittle64(end - 8);
        int trailingCount = std::countl_zero(notDigits(tail)) >> 3;  // 8 when all are digits
        uint64_t w = 0;
        if (readWindow(at, end, tail, trailingCount, w)) {
            return parseExponentAndRound(text, end, end, sign, w, -trailingCount);
        }
        // The shortest has a window, the letter and a digit: the byte read
        // here is then the text's.
        if (end - at >= 8 + 2 && trailingCount != 0 && trailingCount <= shortExponentDigits) {
            char before = end[-1 - trailingCount];
            int64_t exponent = 0;
            bool read = false;
            switch (trailingCount + 1 + (before == '-' || before == '+')) {
            case 2: read = readWindowAndExponent<2>(at, end, w, exponent); break;
            case 3: read = readWindowAndExponent<3>(at, end, w, exponent); break;
            case 4: read = readWindowAndExponent<4>(at, end, w, exponent); break;
            case 5: read = readWindowAndExponent<5>(at, end, w, exponent); break;
            case 6: read = readWindowAndExponent<6>(at, end, w, exponent); break;
            default: break;
            }
            if (read) return parseExponentAndRound(text, end, end, sign, w, exponent);
        }
    }
    return parseUpTo38Digits(text, at, end, negative);
}

// Up to 19 significant digits in one word, up to 38 in two, rounded by the
// usual powers; any other text goes on to parseAnyLength. It reads eight
// bytes only where the text has them.
[[gnu::always_inline]] inline ParsedReal parseUpTo38Digits(std::string_view text, const char* at, const char* end,
                                                           bool negative)
{
    uint16_t sign = negative ? extended_format::signBit : 0;
    while (at != end && *at == '0') ++at;
    uint64_t w = 0;
    int count = 0;
    int64_t exponent = 0;
    bool inFraction = false;
    if (scanMantissa(at, end, w, count, exponent, inFraction, wordDigits)) [[likely]] {
        return parseExponentAndRound(text, at, end, sign, w, exponent);
    }
    uint128 wide = w;
    if (scanMantissa(at, end, wide, count, exponent, inFraction, keptSignificant)) {
        return parseExponentAndRound(text, at, end, sign, wide, exponent);
    }
    return parseAnyLength(text);
}

// The texts the faster tiers leave: more than 38 significant digits, or too
// near a midpoint for the products.
[[gnu::noinline]] ParsedReal parseAnyLength(std::string_view text) { return roundDecimalText(scanDecimal(text)); }

}  // namespace

ParsedReal roundDecimalText(const DecimalText& decimal)
{
    uint16_t sign = decimal.negative ? extended_format::signBit : 0;
    if (!decimal.valid || decimal.significand == 0) return {0, sign, decimal.valid};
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
    return {rounded.significand, static_cast<uint16_t>(rounded.exponent | sign), rounded.outcome == Rounding::decided};
}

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
