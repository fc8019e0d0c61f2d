#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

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

// The significant digits of a text, up to the first 38: gathered in a 64-bit
// part of at most 19 digits that moves into the 128-bit value when full.
constexpr int keptSignificant = 38;

constexpr uint64_t powerOfTen(int k) { return k == 0 ? 1 : 10 * powerOfTen(k - 1); }

struct PowersOfTen64 {
    uint64_t values[20];
};

constexpr PowersOfTen64 makePowersOfTen64()
{
    PowersOfTen64 powers{};
    for (int k = 0; k < 20; ++k) powers.values[k] = powerOfTen(k);
    return powers;
}

constexpr PowersOfTen64 powersOfTen64 = makePowersOfTen64();

struct Significand {
    uint128 high = 0;
    uint64_t part = 0;
    int partDigits = 0;
    int taken = 0;           // significant digits kept so far
    bool truncated = false;  // a nonzero digit was left out

    void append(uint64_t digits, int count)
    {
        if (partDigits + count > 19) {
            high = high * powersOfTen64.values[partDigits] + part;
            part = 0;
            partDigits = 0;
        }
        part = part * powersOfTen64.values[count] + digits;
        partDigits += count;
        taken += count;
    }

    uint128 value() const { return high == 0 ? part : high * powersOfTen64.values[partDigits] + part; }
};

// Up to eight bytes of text from at, the first in the low byte; missing ones,
// past the end, are zero (not digits). Reads only inside [begin, end).
uint64_t loadEight(const char* begin, const char* at, const char* end)
{
    uint64_t bytes = 0;
    size_t left = static_cast<size_t>(end - at);
    if (left >= 8) {
        std::memcpy(&bytes, at, 8);
    } else if (left > 0 && end - begin >= 8) {
        std::memcpy(&bytes, end - 8, 8);
        bytes >>= 8 * (8 - left);
    } else {
        for (size_t k = 0; k < left; ++k) bytes |= uint64_t{static_cast<unsigned char>(at[k])} << (8 * k);
    }
    return bytes;
}

// How many of the eight bytes, from the low one, are decimal digits before
// the first that is not. A byte is a digit when it xors with '0' to at most 9.
int leadingDigitCount(uint64_t bytes)
{
    uint64_t values = bytes ^ 0x3030303030303030u;
    // Adding 0x76 sets a byte's top bit from 10 up; a carry out of a byte can
    // only spoil the bytes above the first non-digit, which are not counted.
    uint64_t nonDigits = ((values + 0x7676767676767676u) | values) & 0x8080808080808080u;
    return nonDigits == 0 ? 8 : __builtin_ctzll(nonDigits) / 8;
}

// The number written by the low `count` bytes (1..8), digits all.
uint64_t digitsValue(uint64_t bytes, int count)
{
    uint64_t values = (bytes ^ 0x3030303030303030u) << (8 * (8 - count));  // leading zero digits
    values = values * 10 + (values >> 8);  // pairs
    values = (((values & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
              (((values >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<uint32_t>(values);
}

struct Run {
    const char* end;  // the first byte after the run of digits
    int64_t taken;    // digits of the run kept in the significand
    int64_t dropped;  // digits of the run beyond the kept ones
};

// Appends a run of digits to the significand, up to eight at a time.
[[gnu::always_inline]] inline Run appendDigits(const char* begin, const char* at, const char* end,
                                               Significand& significand)
{
    Run run{at, 0, 0};
    for (;;) {
        uint64_t bytes = loadEight(begin, at, end);
        int digits = leadingDigitCount(bytes);
        int count = std::min(digits, keptSignificant - significand.taken);
        if (count > 0) significand.append(digitsValue(bytes, count), count);
        at += count;
        run.taken += count;
        if (count < 8 || at == end || !isDigit(*at)) break;  // the run ended, or so did the kept digits
    }
    if (significand.taken == keptSignificant) {
        const char* rest = at;
        for (; at != end && isDigit(*at); ++at) significand.truncated |= *at != '0';
        run.dropped = at - rest;
    }
    run.end = at;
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
    const char* begin = text.data();
    const char* at = begin;
    const char* end = at + text.size();
    while (at != end && *at == ' ') ++at;
    if (at != end && (*at == '+' || *at == '-')) result.negative = *at++ == '-';
    if (at == end || *at == '\0') return result;

    const char* mantissaStart = at;
    Significand significand;
    int64_t exponent = 0;
    while (at != end && *at == '0') ++at;
    Run whole = appendDigits(begin, at, end, significand);
    at = whole.end;
    exponent += whole.dropped;
    if (at != end && *at == '.') {
        ++at;
        if (significand.taken == 0) {
            for (; at != end && *at == '0'; ++at) --exponent;
        }
        Run fraction = appendDigits(begin, at, end, significand);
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
    // One result object for every return, built where the caller wants it.
    ParsedReal result{0, false};
    DecimalText decimal = scanText(text);
    if (!decimal.valid) return result;
    result.ok = true;
    if (decimal.significand == 0) {
        result.value = decimal.negative ? -0.0L : 0.0L;
        return result;
    }
    long double value = 0;
    if (!decimal.truncated && decimal.significand >> 64 == 0 &&
        scaleExactly(static_cast<uint64_t>(decimal.significand), decimal.exponent, value)) {
        result.value = decimal.negative ? -value : value;
        return result;
    }
    RoundedDecimal rounded = roundDecimal(decimal.significand, decimal.exponent);
    if (decimal.truncated && rounded.outcome != Rounding::undecided) {
        // The dropped digits put the value strictly between w and w + 1
        // (scaled; w < 10^38, so w + 1 is in range); when both ends round
        // alike, so does the value.
        RoundedDecimal upper = roundDecimal(decimal.significand + 1, decimal.exponent);
        if (upper.outcome != rounded.outcome || upper.exponent != rounded.exponent ||
            upper.significand != rounded.significand) {
            rounded.outcome = Rounding::undecided;
        }
    }
    if (rounded.outcome == Rounding::decided) {
        // The ten bytes stored at once, not as eight and two that a load of
        // the value would have to wait for.
        uint16_t signExponent = static_cast<uint16_t>(rounded.exponent | (decimal.negative ? 0x8000 : 0));
        static_assert(sizeof result.value == 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&result.value),
                         _mm_set_epi64x(signExponent, static_cast<long long>(rounded.significand)));
        return result;
    }
    bool finite = rounded.outcome != Rounding::overflow;
    if (finite) value = convertExactly(decimal, finite);
    result.ok = finite;
    if (finite) result.value = decimal.negative ? -value : value;
    return result;
}
