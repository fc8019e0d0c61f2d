// The exact conversion (decimal_exact.h): a text's significant digits as a big
// integer, compared with the midpoint between two candidate results.
#include "decimal_exact.h"

#include <algorithm>
#include <cstring>

#include "digit_words.h"
#include "extended_format.h"
#include "powers_of_ten.h"

// How the exact value of a text is rounded.
//
// The text's value is x = D * 10^E for the integer D of its significant
// digits (the first 12,000 of them, E the place of the last one kept), plus
// something below 10^E if a later digit is nonzero (sticky). A candidate b
// comes from the first 32 digits, padded to 38: w * 10^q <= x < (w + 10^6) *
// 10^q, w >= 10^37; b is the correct rounding of w * 10^q, from the 256-bit
// product. That interval is narrower than 10^-31 x, far less than half a unit
// of any result, so x rounds to b or to its successor, and which one is told
// by comparing x with the midpoint between them, M = (2m + 1) * 2^(e - 1) for
// b = m * 2^e: above it rounds up, below it stays, at it goes to the even one
// of the two. Both sides are made
// integers by moving the factors 2 and 5 of 10^E across:
//     E >= 0:  D * 5^E            vs  (2m + 1) * 2^(e - 1 - E)
//     E < 0:   D                  vs  (2m + 1) * 5^-E * 2^(e - 1 - E)
// with the power of two moved to whichever side keeps its exponent
// nonnegative.
//
// The 256-bit product leaves a w * 10^q undecided only when it lies within
// 4 * 2^-254 of it below a midpoint, or 3 * 2^-254 above (relative, as X does
// in decimal_to_binary.cpp); then w - 10^10 lies 10^-28 to 10^-27 of the value
// below it (w >= 10^37), still far less than half a unit from it and far
// outside that range, and its rounding is decided: the candidate below the
// midpoint.
//
// Why 12,000 digits are enough. Every midpoint is a multiple of 10^-16446
// (the least unit is 2^-16445, so 2^-16446 * 10^16446 = 5^16446 is an
// integer) and has at most 11,515 significant digits: the most is
// (2^65 - 1) * 5^16446 * 10^-16446, the midpoint at the top of the least
// normal binade, whose integer (2^65 - 1) * 5^16446 has 11,515 digits; each
// binade above has one factor 5 fewer, and subnormal midpoints have smaller
// (2m + 1). The overflow threshold, the midpoint between the largest
// finite value and 2^16384, is the integer (2^65 - 1) * 2^16319, 4,933 digits.
// x < (w + 10^6) * 10^q and w * 10^q <= b + h = M put x below M * (1 +
// 10^-31), so the first digit of x is at most one place above M's, and
// 11,516 digits (12,000 kept) reach M's last one: M is then a multiple of
// 10^E, and D * 10^E < M implies (D + 1) * 10^E <= M, so digits beyond the
// kept ones only break the tie D * 10^E = M.
//
// The largest number the comparison builds. M <= 3x: b = (2j) * 2^-16446
// with j >= 1 needs w * 10^q >= (2j - 1) * 2^-16446, b = 0 has M =
// 2^-16446 < 2 * 10^-4951 <= 2x, and a normal b has M <= x (1 + 2^-62).
// For E < 0, D < 10^12000 < 2^39864 against M * 10^-E <= 3 (D + 1) < 2^39866
// (or, shifted the other way, both below 2^66 * 5^16950 < 2^39426); for
// E >= 0, D * 5^E = x * 2^-E < 10^4933 < 2^16388 against M * 2^-E < 2^16390.
// 624 words of 64 bits hold 39,936 bits.
//
// Values below 10^-4951 (under half the least subnormal) are 0 and values of
// 10^4933 or more (above the threshold, about 1.19 * 10^4932) overflow, both
// without big numbers.

namespace {

constexpr int64_t keptDigits = 12'000;
using extended_format::exponentBias;
using extended_format::fractionBits;
using extended_format::integerBit;
using extended_format::leastUnitExponent;
using extended_format::overflowExponent;
constexpr int64_t leastLeading = -4951;    // below 10^-4951 a value rounds to 0
constexpr int64_t greatestLeading = 4932;  // from 10^4933 on a value overflows

constexpr int limbCapacity = 624;  // see above: numbers below 2^39866

struct BigNumber {
    int size;                      // limbs in use; the top one is nonzero
    uint64_t limbs[limbCapacity];  // little-endian; after size, so that a sanitizer sees an overrun
};

// D is built 16 digits at a time: two runs of eight, in a 64-bit word.
constexpr int groupSize = 16;

using powers_of_ten::tens;
static_assert(sizeof tens / sizeof tens[0] > groupSize, "a group's powers of ten fit in a word");

// x = x * factor + addend.
void multiplyAdd(BigNumber& x, uint64_t factor, uint64_t addend)
{
    uint64_t carry = addend;
    for (int k = 0; k < x.size; ++k) {
        uint128 product = uint128{x.limbs[k]} * factor + carry;
        x.limbs[k] = static_cast<uint64_t>(product);
        carry = static_cast<uint64_t>(product >> 64);
    }
    if (carry != 0) x.limbs[x.size++] = carry;
}

void multiplyByPowerOfFive(BigNumber& x, int64_t exponent)
{
    using powers_of_ten::fives;
    constexpr int largest = sizeof fives / sizeof fives[0] - 1;  // 5^27 < 2^64
    for (; exponent >= largest; exponent -= largest) multiplyAdd(x, fives[largest], 0);
    if (exponent > 0) multiplyAdd(x, fives[exponent], 0);
}

void shiftLeft(BigNumber& x, int64_t bits)
{
    if (x.size == 0 || bits == 0) return;
    int words = static_cast<int>(bits / 64);
    int rest = static_cast<int>(bits % 64);
    int size = x.size;
    if (rest == 0) {
        std::memmove(x.limbs + words, x.limbs, sizeof x.limbs[0] * static_cast<size_t>(size));
    } else {
        uint64_t top = x.limbs[size - 1] >> (64 - rest);
        if (top != 0) x.limbs[size + words] = top;
        for (int k = size - 1; k > 0; --k) x.limbs[k + words] = x.limbs[k] << rest | x.limbs[k - 1] >> (64 - rest);
        x.limbs[words] = x.limbs[0] << rest;
        size += top != 0;
    }
    std::fill(x.limbs, x.limbs + words, uint64_t{0});
    x.size = size + words;
}

// The number written by eight digits, the first at the lowest address.
uint64_t eightDigitsValue(const char* at) { return digit_words::digitsValue(byte_order::loadLittle64(at), 8); }

// The number written by count <= 16 digits.
uint64_t groupValue(const char* at, int count)
{
    uint64_t value = 0;
    for (; count >= 8; count -= 8, at += 8) value = value * tens[8] + eightDigitsValue(at);
    for (; count > 0; --count, ++at) value = value * 10 + static_cast<uint64_t>(*at - '0');
    return value;
}

// D, built from runs of digits a group at a time, and its first two groups.
struct IntegerOfDigits {
    BigNumber& number;
    uint64_t group = 0;
    int groupDigits = 0;
    uint128 firstDigits = 0;
    int firstDigitCount = 0;

    void flush()
    {
        multiplyAdd(number, tens[groupDigits], group);
        if (firstDigitCount < 2 * groupSize) {  // groups start at the first digit
            firstDigits = firstDigits * tens[groupDigits] + group;
            firstDigitCount += groupDigits;
        }
        group = 0;
        groupDigits = 0;
    }

    void append(const char* at, int64_t count)
    {
        while (count > 0) {
            int take = static_cast<int>(std::min<int64_t>(count, groupSize - groupDigits));
            group = group * tens[take] + groupValue(at, take);
            groupDigits += take;
            at += take;
            count -= take;
            if (groupDigits == groupSize) flush();
        }
    }

    void finish()
    {
        if (groupDigits != 0) flush();
    }
};

int compare(const BigNumber& x, const BigNumber& y)
{
    if (x.size != y.size) return x.size < y.size ? -1 : 1;
    for (int k = x.size - 1; k >= 0; --k) {
        if (x.limbs[k] != y.limbs[k]) return x.limbs[k] < y.limbs[k] ? -1 : 1;
    }
    return 0;
}

}  // namespace

RoundedDecimal roundDecimalExactly(const DecimalText& decimal)
{
    constexpr RoundedDecimal zero{Rounding::decided, 0, 0};
    constexpr RoundedDecimal overflow{Rounding::overflow, 0, 0};
    // The significant digits, from the first (as the scan found it) to the
    // last nonzero one.
    std::string_view whole = decimal.wholeDigits;
    std::string_view fraction = decimal.fractionDigits;
    size_t lastInFraction = fraction.find_last_not_of('0');
    if (lastInFraction == std::string_view::npos) {
        fraction = {};
        whole = whole.substr(0, whole.find_last_not_of('0') + 1);  // none: npos + 1 is 0
    } else {
        fraction = fraction.substr(0, lastInFraction + 1);
    }
    if (whole.empty() && fraction.empty()) return zero;
    int64_t span = static_cast<int64_t>(whole.size() + fraction.size());
    // x lies in [10^leadingPlace, 10^(leadingPlace + 1)).
    int64_t leadingPlace = decimal.leadingPlace;
    if (leadingPlace < leastLeading) return zero;
    if (leadingPlace > greatestLeading) return overflow;
    int64_t kept = std::min(span, keptDigits);
    bool sticky = span > kept;                   // the span ends with a nonzero digit
    int64_t exponent = leadingPlace - kept + 1;  // E, the place of the last kept digit

    BigNumber left;
    left.size = 0;
    IntegerOfDigits digits{left};
    int64_t before = std::min(kept, static_cast<int64_t>(whole.size()));  // before the point
    digits.append(whole.data(), before);
    if (kept > before) digits.append(fraction.data(), kept - before);
    digits.finish();
    // The first 32 digits, padded with zeros to 38: w * 10^q <= x < (w + 10^6) * 10^q.
    constexpr int candidateDigits = 38;
    uint128 w = digits.firstDigits;
    for (int missing = candidateDigits - digits.firstDigitCount; missing > 0; missing -= groupSize) {
        w *= tens[std::min(missing, groupSize)];
    }
    int64_t q = leadingPlace - (candidateDigits - 1);
    RoundedDecimal candidate = roundDecimalFullProduct(w, q);
    if (candidate.outcome == Rounding::undecided) candidate = roundDecimalFullProduct(w - tens[10], q);
    if (candidate.outcome == Rounding::overflow) return overflow;

    uint64_t m = candidate.significand;
    int64_t unit = candidate.exponent == 0 ? leastUnitExponent : candidate.exponent - exponentBias - fractionBits;
    uint128 odd = uint128{m} * 2 + 1;
    BigNumber right;
    right.limbs[0] = static_cast<uint64_t>(odd);
    right.limbs[1] = static_cast<uint64_t>(odd >> 64);
    right.size = (odd >> 64) != 0 ? 2 : 1;
    if (exponent >= 0) {
        multiplyByPowerOfFive(left, exponent);
    } else {
        multiplyByPowerOfFive(right, -exponent);
    }
    int64_t twos = unit - 1 - exponent;
    if (twos >= 0) {
        shiftLeft(right, twos);
    } else {
        shiftLeft(left, -twos);
    }
    int order = compare(left, right);
    bool up = order > 0 || (order == 0 && (sticky || (m & 1) != 0));
    if (!up) return candidate;
    if (candidate.exponent == 0) {  // a subnormal that reaches the integer bit is the least normal value
        ++m;
        return {Rounding::decided, static_cast<uint16_t>(m >> fractionBits), m};
    }
    if (m != UINT64_MAX) return {Rounding::decided, candidate.exponent, m + 1};
    if (candidate.exponent + 1 == overflowExponent) return overflow;
    return {Rounding::decided, static_cast<uint16_t>(candidate.exponent + 1), integerBit};
}
