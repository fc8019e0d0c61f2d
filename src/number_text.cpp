#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// 10^k for k <= 27 is exact in a 64-bit significand: 10^k = 5^k * 2^k and
// 5^27 < 2^64 < 5^28. One multiplication or division of an exact significand
// by an exact power then rounds once, correctly.
constexpr int fastExponentLimit = 27;

constexpr uint64_t pow5(int k) { return k == 0 ? 1 : 5 * pow5(k - 1); }
static_assert(pow5(26) <= UINT64_MAX / 5 && pow5(27) > UINT64_MAX / 5,
              "5^27 fits in 64 bits, 5^28 does not");

struct PowersOfTen {
    long double values[fastExponentLimit + 1];
};

constexpr PowersOfTen makePowersOfTen()
{
    PowersOfTen powers{};
    long double power = 1;
    for (int k = 0; k <= fastExponentLimit; ++k) {
        powers.values[k] = power;
        power *= 10;
    }
    return powers;
}

constexpr PowersOfTen powersOfTen = makePowersOfTen();

// The correctly rounded w * 10^q when a single operation gives it; false when
// it cannot be had that way. Rounding to nearest is the only mode the program
// runs in.
bool scaleExactly(uint64_t w, int64_t q, long double& value)
{
    if (q >= 0 && q <= fastExponentLimit) {
        value = static_cast<long double>(w) * powersOfTen.values[q];
        return true;
    }
    if (q < 0 && q >= -fastExponentLimit) {
        value = static_cast<long double>(w) / powersOfTen.values[-q];
        return true;
    }
    if (q > fastExponentLimit && q <= fastExponentLimit + 19) {
        // Digits of the power that still fit into the significand move there.
        uint64_t shifted = 0;
        uint64_t scale = static_cast<uint64_t>(powersOfTen.values[q - fastExponentLimit]);
        if (__builtin_mul_overflow(w, scale, &shifted)) return false;
        value = static_cast<long double>(shifted) * powersOfTen.values[fastExponentLimit];
        return true;
    }
    return false;
}

// Enough significant digits to decide the rounding of any text: every
// midpoint between neighbouring 80-bit values, and the overflow threshold, has
// fewer (about 11,516 at most, below the least subnormal). Digits past these
// only matter through whether one of them is nonzero.
constexpr size_t keptDigits = 12'000;

// The exact path: strtold, correctly rounded, on a rewrite of the text that
// has the digits, a sticky digit for any nonzero ones left out, and an
// exponent within its reach. strtold's own grammar is wider than ours, so it
// only ever sees texts of this form. The magnitude, for a text with a nonzero
// digit.
long double convertExactly(const DecimalText& text, bool& finite)
{
    static char canonical[keptDigits + 1 + 1 + 24 + 1];
    char* out = canonical;
    char* digits = out;
    int64_t fractionDigits = 0;
    int64_t significantDigits = 0;
    bool seenPoint = false;
    bool droppedNonzero = false;
    for (char c : text.mantissa) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (seenPoint) ++fractionDigits;
        if (significantDigits == 0 && c == '0') continue;
        if (significantDigits < static_cast<int64_t>(keptDigits)) {
            *out++ = c;
        } else if (c != '0') {
            droppedNonzero = true;
        }
        ++significantDigits;
    }
    finite = true;
    int64_t kept = static_cast<int64_t>(out - digits);
    int64_t exponent = text.exponentPart - fractionDigits + (significantDigits - kept);
    if (droppedNonzero) {
        *out++ = '1';
        --exponent;
    }
    int64_t leading = exponent + static_cast<int64_t>(out - digits) - 1;  // value in [10^leading, 10^(leading+1))
    if (leading > 4932) {  // LDBL_MAX is about 1.19e4932
        finite = false;
        return 0;
    }
    if (leading < -4952) return 0;  // below 1e-4951, under half the least subnormal (about 3.6e-4951)
    *out++ = 'e';
    auto written = std::to_chars(out, canonical + sizeof canonical - 1, exponent);
    *written.ptr = '\0';
    long double value = std::strtold(canonical, nullptr);  // errno is no guide: glibc sets ERANGE for exact subnormals
    finite = std::isfinite(value);
    return value;
}

// The significant digits of a text, up to the first 38: the first 19 in one
// 64-bit word, the rest in another.
constexpr int keptSignificant = 38;
constexpr int wordDigits = 19;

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

// The number written by the low `count` bytes (1..8), all digits: eight at
// once, in three multiplications.
uint64_t digitsValue(uint64_t bytes, int count)
{
    uint64_t values = (bytes ^ 0x3030303030303030u) << (8 * (8 - count));  // leading zero digits
    values = values * 10 + (values >> 8);  // pairs
    values = (((values & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
              (((values >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<uint32_t>(values);
}

bool eightDigits(uint64_t bytes)
{
    return ((bytes & 0xF0F0F0F0F0F0F0F0u) | (((bytes + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
           0x3333333333333333u;
}

struct Significand {
    uint64_t first = 0;   // the first 19 digits
    uint64_t second = 0;  // the next ones
    int secondDigits = 0;
    int taken = 0;           // significant digits kept so far
    bool truncated = false;  // a nonzero digit was left out

    void appendDigit(uint64_t digit)
    {
        if (taken < wordDigits) {
            first = first * 10 + digit;
        } else {
            second = second * 10 + digit;
            ++secondDigits;
        }
        ++taken;
    }

    // Eight digits, with room for them (taken <= 30).
    void appendEight(uint64_t bytes)
    {
        int room = wordDigits - taken;
        if (room >= 8) {
            first = first * powersOfTen64.values[8] + digitsValue(bytes, 8);
        } else if (room > 0) {  // the chunk straddles the two words
            first = first * powersOfTen64.values[room] + digitsValue(bytes, room);
            second = digitsValue(bytes >> (8 * room), 8 - room);
            secondDigits = 8 - room;
        } else {
            second = second * powersOfTen64.values[8] + digitsValue(bytes, 8);
            secondDigits += 8;
        }
        taken += 8;
    }

    uint128 value() const
    {
        return secondDigits == 0 ? first : uint128{first} * powersOfTen64.values[secondDigits] + second;
    }
};

struct Run {
    const char* end;  // the first byte after the run of digits
    int64_t taken;    // digits of the run kept in the significand
    int64_t dropped;  // digits of the run beyond the kept ones
};

// Appends a run of digits to the significand: eight at a time while there
// are, then one at a time.
[[gnu::always_inline]] inline Run appendDigits(const char* at, const char* end, Significand& significand,
                                               bool byEights)
{
    int takenBefore = significand.taken;
    uint64_t bytes = 0;
    while (byEights && end - at >= 8 && significand.taken <= keptSignificant - 8 &&
           (std::memcpy(&bytes, at, 8), eightDigits(bytes))) {
        significand.appendEight(bytes);
        at += 8;
    }
    Run run{at, 0, 0};
    for (; at != end && isDigit(*at); ++at) {
        if (significand.taken < keptSignificant) {
            significand.appendDigit(static_cast<uint64_t>(*at - '0'));
        } else {
            ++run.dropped;
            significand.truncated |= *at != '0';
        }
    }
    run.end = at;
    run.taken = significand.taken - takenBefore;
    return run;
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

// scanDecimal, inline in parseReal.
[[gnu::always_inline]] inline DecimalText scanText(std::string_view text)
{
    // A NUL ends the text like its end does; no rule of the grammar takes one.
    DecimalText result{};
    const char* at = text.data();
    const char* end = at + text.size();
    while (at != end && *at == ' ') ++at;
    if (at != end && (*at == '+' || *at == '-')) result.negative = *at++ == '-';
    if (at == end || *at == '\0') return result;

    const char* mantissaStart = at;
    Significand significand;
    int64_t exponent = 0;
    while (at != end && *at == '0') ++at;
    Run whole = appendDigits(at, end, significand, false);
    at = whole.end;
    exponent += whole.dropped;
    if (at != end && *at == '.') {
        ++at;
        if (significand.taken == 0) {
            for (; at != end && *at == '0'; ++at) --exponent;
        }
        Run fraction = appendDigits(at, end, significand, true);
        at = fraction.end;
        exponent -= fraction.taken;
    }
    result.mantissa = std::string_view(mantissaStart, static_cast<size_t>(at - mantissaStart));
    result.significand = significand.value();
    result.truncated = significand.truncated;

    if (at != end && (*at == 'e' || *at == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at != end && (*at == '+' || *at == '-')) negativeExponent = *at++ == '-';
        if (at == end || !isDigit(*at)) return result;
        int64_t written = 0;
        for (; at != end && isDigit(*at); ++at) {
            if (written < exponentLimit) written = written * 10 + (*at - '0');
        }
        written = std::min(written, exponentLimit);
        result.exponentPart = negativeExponent ? -written : written;
    }
    if (at != end && *at != '\0') return result;
    result.exponent = exponent + result.exponentPart;
    result.valid = true;
    return result;
}

}  // namespace

DecimalText scanDecimal(std::string_view text) { return scanText(text); }

ParsedReal parseReal(std::string_view text)
{
    // One result object for every return, built where the caller wants it;
    // each path sets its value once.
    ParsedReal result;
    DecimalText decimal = scanText(text);
    result.ok = decimal.valid;
    uint16_t sign = decimal.negative ? 0x8000 : 0;
    if (!decimal.valid || decimal.significand == 0) {
        result.value = makeBorder(sign, 0);
        return result;
    }
    long double value = 0;
    if (!decimal.truncated && decimal.significand >> 64 == 0 &&
        scaleExactly(static_cast<uint64_t>(decimal.significand), decimal.exponent, value)) {
        value = decimal.negative ? -value : value;
        std::memcpy(result.value.bytes, &value, sizeof result.value.bytes);
        return result;
    }
    RoundedDecimal rounded = roundDecimal(decimal.significand, decimal.exponent);
    if (decimal.truncated && rounded.outcome != Rounding::undecided) {
        // The dropped digits put the value strictly between w and w + 1
        // (scaled; w < 10^38, so w + 1 is in range); when both ends round
        // alike, so does the value.
        RoundedDecimal upper = roundDecimal(decimal.significand + 1, decimal.exponent);
        if (upper != rounded) rounded.outcome = Rounding::undecided;
    }
    if (rounded.outcome == Rounding::decided) {
        result.value = makeBorder(static_cast<uint16_t>(rounded.exponent | sign), rounded.significand);
        return result;
    }
    bool finite = rounded.outcome != Rounding::overflow;
    if (finite) value = convertExactly(decimal, finite);
    result.ok = finite;
    value = !finite ? 0 : decimal.negative ? -value : value;
    std::memcpy(result.value.bytes, &value, sizeof result.value.bytes);
    return result;
}
