// A border's text scanned (decimal_scan.h): the readable definition a byte at
// a time, and the scan the program runs, eight bytes at a time.
#include "decimal_scan.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "digit_words.h"
#include "powers_of_ten.h"

using namespace decimal_scan;
using namespace digit_words;
using powers_of_ten::tens;

DecimalText scanDecimalReference(std::string_view text)
{
    text = upToNul(text);
    DecimalText result{};
    auto digitsFrom = [&](size_t from) {
        size_t to = from;
        while (to < text.size() && isDigit(text[to])) ++to;
        return text.substr(from, to - from);
    };
    size_t at = skipBlanks(text);
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) result.negative = text[at++] == '-';
    if (at == text.size()) return result;
    std::string_view whole = digitsFrom(at);
    at += whole.size();
    bool point = at < text.size() && text[at] == '.';
    std::string_view fraction = point ? digitsFrom(at + 1) : text.substr(at, 0);
    at += point + fraction.size();
    int64_t writtenExponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negativeExponent = text[at++] == '-';
        std::string_view digits = digitsFrom(at);
        if (digits.empty()) return result;
        for (char c : digits) writtenExponent = std::min(writtenExponent * 10 + (c - '0'), exponentLimit);
        if (negativeExponent) writtenExponent = -writtenExponent;
        at += digits.size();
    }
    if (at != text.size()) return result;

    // The value: the first 38 significant digits, the place of the last one
    // kept, and whether a digit after them is nonzero.
    int kept = 0;
    int64_t exponent = writtenExponent;
    auto take = [&](std::string_view digits, bool inFraction) {
        for (char c : digits) {
            if (kept == 0 && c == '0') {
                exponent -= inFraction;  // a leading zero only places the point
            } else if (kept < keptSignificant) {
                result.significand = result.significand * 10 + static_cast<unsigned>(c - '0');
                ++kept;
                exponent -= inFraction;
            } else {
                exponent += !inFraction;
                result.truncated |= c != '0';
            }
        }
    };
    take(whole, false);
    take(fraction, true);
    result.exponent = exponent;
    result.wholeDigits = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    result.fractionDigits = result.wholeDigits.empty()
                                ? fraction.substr(std::min(fraction.find_first_not_of('0'), fraction.size()))
                                : fraction;
    result.leadingPlace = exponent + kept - 1;
    result.valid = true;
    return result;
}

namespace {

// scanDecimal reads eight bytes at a time and needs the eight before the end
// of the text to be readable; a shorter text is copied after eight NULs.
constexpr size_t eightBefore = 8;

struct ShortTextCopy {
    char bytes[2 * eightBefore] = {};
};

std::string_view withEightBefore(std::string_view text, ShortTextCopy& copy)
{
    if (text.size() >= eightBefore) return text;
    // An empty text may have no bytes behind it at all (a null pointer).
    if (!text.empty()) std::memcpy(copy.bytes + eightBefore, text.data(), text.size());
    return {copy.bytes + eightBefore, text.size()};
}

// The eight bytes of the text from at, the first in the low byte, with NULs
// for those past its end: a NUL ends a text as its end does, so what the scan
// makes of them is what it makes of the end. Only the text is read: near its
// end its last eight bytes are, shifted down; with no branch, since where a
// run of digits ends is a coin toss.
[[gnu::always_inline]] inline uint64_t eightBytes(const char* at, const char* end)
{
    const char* from = std::min(at, end - eightBefore);
    uint64_t bytes = byte_order::loadLittle64(from);
    int shift = 4 * static_cast<int>(at - from);  // twice: all eight bytes at the end
    return (bytes >> shift) >> shift;
}

// The significant digits taken so far, the first 38 of them.
struct SignificandWords {
    uint64_t first = 0;   // the first 19
    uint64_t second = 0;  // the next ones, secondCount of them
    int count = 0;        // digits kept, first and second
    int secondCount = 0;
    bool truncated = false;  // a nonzero digit beyond the 38 was left out

    uint128 value() const { return secondCount == 0 ? first : uint128{first} * tens[secondCount] + second; }
};

// Appends `length` digits (the first bytes) that do not all fit in the first
// word: the rest of the first word, then the second, then dropped.
[[gnu::always_inline]] inline SignificandWords appendPastFirstWord(SignificandWords digits, uint64_t bytes, int length)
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
int64_t appendRun(const char*& at, const char* end, SignificandWords& digits)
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

}  // namespace

DecimalText scanDecimal(std::string_view text)
{
    ShortTextCopy copy;
    std::string_view scanned = withEightBefore(text, copy);
    const char* at = scanned.data();
    const char* end = at + scanned.size();
    DecimalText result{};
    if (!scanSign(at, end, result.negative)) return result;
    while (at != end && *at == '0') ++at;
    SignificandWords digits;
    const char* wholeStart = at;
    int64_t exponent = appendRun(at, end, digits);
    exponent -= digits.count;  // the whole part's digits beyond the kept ones
    const char* wholeEnd = at;
    const char* fractionStart = at;
    if (at != end && *at == '.') {
        ++at;
        if (digits.count == 0) {
            for (; at != end && *at == '0'; ++at) --exponent;
        }
        fractionStart = at;
        int before = digits.count;
        appendRun(at, end, digits);
        exponent -= digits.count - before;
    }
    const char* fractionEnd = at;
    int64_t writtenExponent = 0;
    if (at != end && (*at | 0x20) == 'e' && !scanExponent(at, end, writtenExponent)) return result;
    if (at != end && *at != '\0') return result;
    result.significand = digits.value();
    result.truncated = digits.truncated;
    result.exponent = exponent + writtenExponent;
    // In the text itself, not in its copy.
    auto inText = [&](const char* from, const char* to) {
        return text.substr(static_cast<size_t>(from - scanned.data()), static_cast<size_t>(to - from));
    };
    result.wholeDigits = inText(wholeStart, wholeEnd);
    result.fractionDigits = inText(fractionStart, fractionEnd);
    result.leadingPlace = result.exponent + digits.count - 1;
    result.valid = true;
    return result;
}
