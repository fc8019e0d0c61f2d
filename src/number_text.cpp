#include "number_text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "decimal_exact.h"
#include "digit_words.h"

namespace {

std::string_view upToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c)
{
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

size_t skipBlanks(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

// Exponents are saturated here: far beyond any finite or nonzero value, yet
// with room to add digit counts of any text that fits in memory.
constexpr int64_t exponentLimit = int64_t{1} << 50;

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

// The first 19 significant digits of a text go into one 64-bit word, the
// next 19 into another; beyond 38 only whether one is nonzero is kept.
constexpr int wordDigits = 19;
constexpr int keptSignificant = 38;

constexpr uint64_t powerOfTen(int k) { return k == 0 ? 1 : 10 * powerOfTen(k - 1); }

struct PowersOfTen64 {
    uint64_t values[wordDigits + 1];
};

constexpr PowersOfTen64 makePowersOfTen64()
{
    PowersOfTen64 powers{};
    for (int k = 0; k <= wordDigits; ++k) powers.values[k] = powerOfTen(k);
    return powers;
}

constexpr PowersOfTen64 powersOfTen64 = makePowersOfTen64();

// The general scan reads eight bytes at a time and needs the eight before the
// end of the text to be readable; a shorter text is copied after eight NULs.
constexpr size_t roomBefore = 8;

struct Room {
    char bytes[2 * roomBefore] = {};
};

std::string_view withRoom(std::string_view text, Room& room)
{
    if (text.size() >= roomBefore) return text;
    // An empty text may have no bytes behind it at all (a null pointer).
    if (!text.empty()) std::memcpy(room.bytes + roomBefore, text.data(), text.size());
    return {room.bytes + roomBefore, text.size()};
}

// The eight bytes of the text from at, the first in the low byte, with NULs
// for those past its end: a NUL ends a text as its end does, so what the scan
// makes of them is what it makes of the end. Only the text is read: near its
// end its last eight bytes are, shifted down; with no branch, since where a
// run of digits ends is a coin toss.
[[gnu::always_inline]] inline uint64_t eightBytes(const char* at, const char* end)
{
    const char* from = std::min(at, end - roomBefore);
    uint64_t bytes = byte_order::loadLittle64(from);
    int shift = 4 * static_cast<int>(at - from);  // twice: all eight bytes at the end
    return (bytes >> shift) >> shift;
}

using namespace digit_words;

// The significant digits taken so far.
struct Digits {
    uint64_t first = 0;   // the first 19
    uint64_t second = 0;  // the next ones, secondCount of them
    int count = 0;        // digits kept, first and second
    int secondCount = 0;
    bool truncated = false;  // a nonzero digit beyond the 38 was left out

    uint128 value() const
    {
        return secondCount == 0 ? first : uint128{first} * powersOfTen64.values[secondCount] + second;
    }
};

// Appends `length` digits (the first bytes) that do not all fit in the first
// word: the rest of the first word, then the second, then dropped.
[[gnu::always_inline]] inline Digits appendPastFirstWord(Digits digits, uint64_t bytes, int length)
{
    int room = std::max(0, wordDigits - digits.count);  // < length
    if (room > 0) {
        digits.first = digits.first * powersOfTen64.values[room] + digitsValue(bytes, room);
        digits.count += room;
        bytes >>= 8 * room;
        length -= room;
    }
    int taken = std::min(length, keptSignificant - digits.count);
    if (taken > 0) {
        digits.second = digits.second * powersOfTen64.values[taken] + digitsValue(bytes, taken);
        digits.secondCount += taken;
        digits.count += taken;
        length -= taken;
        bytes = length == 0 ? 0 : bytes >> (8 * taken);
    }
    if (length > 0) {
        uint64_t values = (bytes ^ 0x3030303030303030u) & (~uint64_t{0} >> (64 - 8 * length));
        digits.truncated |= values != 0;
    }
    return digits;
}

// Appends the run of digits at `at`, eight bytes at a time, and moves `at`
// past it; returns its length.
int64_t appendRun(const char*& at, const char* end, Digits& digits)
{
    int64_t length = 0;
    for (;;) {
        uint64_t bytes = eightBytes(at, end);
        int count = leadingDigits(bytes);
        if (digits.count + count <= wordDigits) {
            digits.first = digits.first * powersOfTen64.values[count] + digitsValue(bytes, count);
            digits.count += count;
        } else {
            digits = appendPastFirstWord(digits, bytes, count);
        }
        at += count;
        length += count;
        if (count < 8) return length;
    }
}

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
[[gnu::always_inline]] inline bool scanExponent(const char*& at, const char* end, int64_t& written)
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
    written = negative ? -value : value;
    return true;
}

// A scan under way, in the whole part or the fraction of the mantissa.
struct Scan {
    const char* at;
    const char* end;
    const char* mantissaStart;
    Digits digits;
    int64_t exponent;  // of the digits so far
    bool negative;
    bool inFraction;
};

// The rest of the text from a scan under way.
DecimalText scanRest(Scan scan)
{
    DecimalText result{};
    result.negative = scan.negative;
    const char*& at = scan.at;
    const char* end = scan.end;
    if (!scan.inFraction) {
        int before = scan.digits.count;
        int64_t length = appendRun(at, end, scan.digits);
        scan.exponent += length - (scan.digits.count - before);  // whole digits beyond the kept ones
        if (at != end && *at == '.') {
            ++at;
            scan.inFraction = true;
            if (scan.digits.count == 0) {
                for (; at != end && *at == '0'; ++at) --scan.exponent;
            }
        }
    }
    if (scan.inFraction) {
        int before = scan.digits.count;
        appendRun(at, end, scan.digits);
        scan.exponent -= scan.digits.count - before;
    }
    result.mantissa = std::string_view(scan.mantissaStart, static_cast<size_t>(at - scan.mantissaStart));
    result.significand = scan.digits.value();
    result.truncated = scan.digits.truncated;
    if (at != end && (*at | 0x20) == 'e' && !scanExponent(at, end, result.exponentPart)) return result;
    if (at != end && *at != '\0') return result;
    result.exponent = scan.exponent + result.exponentPart;
    result.valid = true;
    return result;
}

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
    if constexpr (byte_order::nativeLittle) {
        std::memcpy(&result, &bits, sizeof result);
    } else {
        result = {makeBorder(bits.signExponent, bits.significand), bits.ok};
    }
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
        bytes = byte_order::loadLittle64(at);
        int length = leadingDigits(bytes);
        w = w * powersOfTen64.values[length] + digitsValue(bytes, length);
        count += length;
        at += length;
        if (length < 8) return true;
    }
    while (end - at >= 8 && count + 8 <= limit && (bytes = byte_order::loadLittle64(at), notDigits(bytes) == 0)) {
        w = w * powersOfTen64.values[8] + digitsValue(bytes, 8);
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
        int64_t written = 0;
        if (!scanExponent(at, end, written)) return {0, 0, false};
        exponent += written;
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
    uint16_t sign = negative ? 0x8000 : 0;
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
        uint64_t tail = byte_order::loadLittle64(end - 8);
        int fraction = std::countl_zero(notDigits(tail)) >> 3;  // 8 when all are digits
        if (fraction < end - at && end[-1 - fraction] == '.') {  // texts with an exponent leave here
            uint64_t head = byte_order::loadLittle64(at);
            int whole = std::countr_zero(notDigits(head)) >> 3;
            if (whole + 1 + fraction == end - at) {  // the point is the first byte that is not a digit
                uint64_t w = digitsValue(head, whole) * powersOfTen64.values[fraction] + lastDigitsValue(tail, fraction);
                return finishShort(text, end, end, negative ? 0x8000 : 0, w, -fraction);
            }
        }
    }
    return parseShort(text, at, end, negative);
}

}  // namespace

DecimalText scanDecimal(std::string_view text)
{
    Room room;
    std::string_view scanned = withRoom(text, room);
    const char* at = scanned.data();
    const char* end = at + scanned.size();
    bool negative = false;
    if (!scanSign(at, end, negative)) return {false, negative, false, 0, 0, {}, 0};
    const char* mantissaStart = at;
    while (at != end && *at == '0') ++at;
    DecimalText result = scanRest({at, end, mantissaStart, {}, 0, negative, false});
    result.mantissa = text.substr(static_cast<size_t>(result.mantissa.data() - scanned.data()), result.mantissa.size());
    return result;
}

DecimalText scanDecimalByBytes(std::string_view text)
{
    text = upToNul(text);
    DecimalText result{};
    size_t at = skipBlanks(text);
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) result.negative = text[at++] == '-';
    if (at == text.size()) return result;
    size_t mantissaStart = at;
    int kept = 0;
    int64_t exponent = 0;
    bool inFraction = false;
    for (; at < text.size() && (isDigit(text[at]) || (text[at] == '.' && !inFraction)); ++at) {
        if (text[at] == '.') {
            inFraction = true;
        } else if (kept == 0 && text[at] == '0') {
            exponent -= inFraction;  // a leading zero only places the point
        } else if (kept < keptSignificant) {
            result.significand = result.significand * 10 + static_cast<unsigned>(text[at] - '0');
            ++kept;
            exponent -= inFraction;
        } else {
            exponent += !inFraction;
            result.truncated |= text[at] != '0';
        }
    }
    result.mantissa = text.substr(mantissaStart, at - mantissaStart);
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeExponent = text[at++] == '-';
        if (at == text.size() || !isDigit(text[at])) return result;
        int64_t written = 0;
        for (; at < text.size() && isDigit(text[at]); ++at) {
            written = std::min(written * 10 + (text[at] - '0'), exponentLimit);
        }
        result.exponentPart = negativeExponent ? -written : written;
    }
    if (at != text.size()) return result;
    result.exponent = exponent + result.exponentPart;
    result.valid = true;
    return result;
}


ParsedReal roundDecimalText(const DecimalText& decimal)
{
    ParsedReal result;
    uint16_t sign = decimal.negative ? 0x8000 : 0;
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
    if (rounded.outcome == Rounding::undecided) rounded = roundDecimalExactly(decimal.mantissa, decimal.exponentPart);
    result.ok = rounded.outcome == Rounding::decided;
    result.value = makeBorder(static_cast<uint16_t>(rounded.exponent | sign), rounded.significand);
    return result;
}

ParsedReal parseReal(std::string_view text) { return parsedOf(parseWindow(text)); }
