#include "decimal_scan.h"

#include <algorithm>
#include <cstring>

#include "digit_words.h"
#include "powers_of_ten.h"

using namespace decimal_scan;
using powers_of_ten::tens;

DecimalText scanDecimalReference(std::string_view text)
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

namespace {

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
    uint64_t bytes = 0;
    std::memcpy(&bytes, from, 8);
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
        return secondCount == 0 ? first : uint128{first} * tens[secondCount] + second;
    }
};

// Appends `length` digits (the first bytes) that do not all fit in the first
// word: the rest of the first word, then the second, then dropped.
[[gnu::always_inline]] inline Digits appendPastFirstWord(Digits digits, uint64_t bytes, int length)
{
    int room = std::max(0, wordDigits - digits.count);  // < length
    if (room > 0) {
        digits.first = digits.first * tens[room] + digitsValue(bytes, room);
        digits.count += room;
        bytes >>= 8 * room;
        length -= room;
    }
    int taken = std::min(length, keptSignificant - digits.count);
    if (taken > 0) {
        digits.second = digits.second * tens[taken] + digitsValue(bytes, taken);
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
            digits.first = digits.first * tens[count] + digitsValue(bytes, count);
            digits.count += count;
        } else {
            digits = appendPastFirstWord(digits, bytes, count);
        }
        at += count;
        length += count;
        if (count < 8) return length;
    }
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
