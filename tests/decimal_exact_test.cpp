// The exact conversion against the table of correctly rounded values, strtold
// and exact rationals, on mantissas of every form and texts near midpoints.
#include "decimal_exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decimal_scan.h"
#include "decimal_sweep.h"
#include "decimal_to_binary.h"
#include "extended_oracle.h"
#include "number_text.h"
#include "real_cases.h"
#include "uint128_division.h"

// How a failing check shows a result (found by argument lookup, so beside
// the type's namespace).
static std::ostream& operator<<(std::ostream& out, const RoundedDecimal& value)
{
    if (value.outcome == Rounding::overflow) return out << "overflow";
    if (value.outcome == Rounding::undecided) return out << "undecided";
    char text[32];
    std::snprintf(text, sizeof text, "%04X %016llX", value.exponent,
                  static_cast<unsigned long long>(value.significand));
    return out << text;
}

namespace {

std::string shown(const std::string& text)
{
    return text.size() > 60 ? text.substr(0, 60) + "... (" + std::to_string(text.size()) + " chars)" : text;
}

// The conversion of a whole text of the program's grammar, by its parts.
RoundedDecimal exactly(const std::string& text)
{
    DecimalText decimal = scanDecimal(text);
    EXPECT_TRUE(decimal.valid) << shown(text);
    return roundDecimalExactly(decimal);
}

using decimal_sweep::byStrtold;

// The table of make_real_cases.py (exact rationals): midpoints, texts one
// unit in their last digit to either side, of 20 to 12,500 digits, for
// normal and subnormal results, the overflow threshold and half the least
// subnormal; random texts of every shape; and for every power of ten of the
// range, 1eN and 40-digit texts either side of the midpoints at the edges
// of its binade.
TEST(RoundDecimalExactly, CorrectlyRoundedTable)
{
    std::vector<TableCase> cases = readRealCases();
    for (const TableCase& c : cases) {
        RoundedDecimal expected =
            c.overflow
                ? RoundedDecimal{Rounding::overflow, 0, 0}
                : RoundedDecimal{Rounding::decided, static_cast<uint16_t>(c.signExponent & 0x7FFF), c.significand};
        EXPECT_EQ(exactly(c.text), expected) << shown(c.text);
    }
    EXPECT_GT(cases.size(), 7000u) << "the table " << realCasesPath() << " is missing or short";
}

// The mantissa as the scanner hands it over, in every form it takes.
TEST(RoundDecimalExactly, MantissaForms)
{
    struct Case {
        std::string mantissa;
        int64_t exponent;
        RoundedDecimal expected;
    };
    constexpr RoundedDecimal zero{Rounding::decided, 0, 0};
    constexpr RoundedDecimal one{Rounding::decided, 0x3FFF, uint64_t{1} << 63};
    constexpr RoundedDecimal overflow{Rounding::overflow, 0, 0};
    constexpr int64_t saturated = int64_t{1} << 50;
    // clang-format off
    const Case cases[] = {
        {"", 0, zero}, {".", 0, zero}, {"0", 0, zero}, {"000.000", 0, zero}, {"0", saturated, zero},
        {"1", 0, one}, {"1.", 0, one}, {".1", 1, one}, {"0001.000", 0, one}, {"000.0001", 4, one},
        {"100", -2, one}, {"10.0", -1, one}, {std::string(20000, '0') + "1." + std::string(20000, '0'), 0, one},
        {"0." + std::string(20000, '0') + "1", 20001, one}, {"1" + std::string(20000, '0'), -20000, one},
        {"1", saturated, overflow}, {"1", -saturated, zero}, {"0.0001", saturated, overflow},
        {"1" + std::string(30000, '0'), -saturated, zero}, {"0." + std::string(30000, '0') + "1", saturated, overflow},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(exactly(c.mantissa + "e" + std::to_string(c.exponent)), c.expected)
            << shown(c.mantissa) << "e" << c.exponent;
    }
}

// Random digit strings of 1 to 60 digits at every power of ten the range
// reaches and a little beyond, against strtold.
TEST(RoundDecimalExactly, RandomTextsAgreeWithStrtold)
{
    SKIP_UNLESS_STRTOLD_IS_EXTENDED();
    decimal_sweep::sweep({{31, 200000, 1, 60, -5010, 4969, false, false}}, [](const decimal_sweep::Sample& sample) {
        return decimal_sweep::agreesWithStrtold(sample, exactly(sample.text()));
    });
}

// The exact decimal digits of (2m + 1) * 2^power and the place of the last
// one: a midpoint between neighbouring values, by schoolbook arithmetic in
// limbs of nine decimal digits.
struct Decimal {
    std::string digits;
    int64_t exponent;
};

Decimal midpointDigits(uint64_t m, int64_t power)
{
    constexpr uint64_t base = 1'000'000'000;
    std::vector<uint64_t> limbs;  // little-endian, each below base
    for (uint128 odd = uint128{m} * 2 + 1; odd != 0; odd /= base) limbs.push_back(static_cast<uint64_t>(odd % base));
    auto scale = [&](uint64_t factor) {  // factor * base < 2^64
        uint64_t carry = 0;
        for (uint64_t& limb : limbs) {
            carry += limb * factor;
            limb = carry % base;
            carry /= base;
        }
        for (; carry != 0; carry /= base) limbs.push_back(carry % base);
    };
    // (2m + 1) * 2^power = (2m + 1) * 5^-power * 10^power for power < 0.
    int64_t left = power < 0 ? -power : power;
    for (; left >= 13; left -= 13) scale(power < 0 ? 1220703125 : 1u << 13);  // 5^13 < 2^31
    for (; left > 0; --left) scale(power < 0 ? 5 : 2);
    std::string digits = std::to_string(limbs.back());
    for (size_t at = limbs.size() - 1; at-- > 0;) {
        std::string part = std::to_string(limbs[at]);
        digits += std::string(9 - part.size(), '0') + part;
    }
    return {digits, power < 0 ? power : 0};
}

// Long texts at and near midpoints, against strtold: the midpoint whole, cut
// to fewer digits (just below), the cut plus one in its last digit (just
// above), and the midpoint with a nonzero digit far beyond the kept ones.
TEST(RoundDecimalExactly, TextsNearMidpointsAgreeWithStrtold)
{
    SKIP_UNLESS_STRTOLD_IS_EXTENDED();
    std::mt19937_64 random(58);
    SCOPED_TRACE("seed 58");
    for (int round = 0; round < 300; ++round) {
        bool subnormal = round % 4 == 0;
        uint64_t m = subnormal ? random() >> (1 + random() % 63) : random() | uint64_t{1} << 63;
        int64_t unit = subnormal ? -16445 : static_cast<int64_t>(random() % 32765) - 16445;
        if (round % 16 == 1) unit = static_cast<int64_t>(random() % 200) - 100;  // everyday sizes
        Decimal middle = midpointDigits(m, unit - 1);
        const std::string& digits = middle.digits;
        auto text = [](const std::string& written, int64_t last) {  // written * 10^last
            return "0." + written + "e" + std::to_string(last + static_cast<int64_t>(written.size()));
        };
        std::string beyond = digits + std::string(12100 - digits.size(), '0') + "1";
        std::vector<std::string> texts = {
            text(digits, middle.exponent),
            text(beyond, middle.exponent - static_cast<int64_t>(beyond.size() - digits.size()))};
        for (size_t cut : {size_t{39}, size_t{60}, digits.size() / 2, digits.size() - 1}) {
            if (cut < 20 || cut >= digits.size()) continue;
            std::string below = digits.substr(0, cut);
            std::string above = below;  // one more in the last digit
            size_t at = above.find_last_not_of('9');
            if (at == std::string::npos) continue;
            above[at] = static_cast<char>(above[at] + 1);
            above.replace(at + 1, std::string::npos, above.size() - at - 1, '0');
            int64_t last = middle.exponent + static_cast<int64_t>(digits.size() - cut);
            texts.push_back(text(below, last));
            texts.push_back(text(above, last));
        }
        for (const std::string& t : texts) ASSERT_EQ(exactly(t), byStrtold(t)) << shown(t);
    }
}

// The 128-bit paths decide almost every text, the exact conversion every
// one: each result that is decided must be the correct rounding, told with
// exact whole numbers (exact_rounding.h). Significands of 1 to 38 digits at
// every power of ten. The exact conversion starts from the full product's
// result and only ever rounds it up, so it cannot stand as the full
// product's oracle.
TEST(RoundDecimal, EveryPathAgreesWithExactRationals)
{
    decimal_sweep::sweep({{17, 200000, 1, 38, -5010, 4969, false, false}}, [](const decimal_sweep::Sample& sample) {
        uint128 w = sample.significand();
        int64_t q = sample.place();
        RoundedDecimal exact = decimal_sweep::exactConversionOf(sample);
        bool ok = decimal_sweep::agreesWithExactRationals(sample, exact);
        EXPECT_TRUE(ok) << "exact conversion: " << exact;
        // A correct rounding is unique, so once one result is proven the
        // others need only equal it.
        for (RoundedDecimal path : {roundDecimal(w, q), roundDecimalFullProduct(w, q)}) {
            if (path.outcome == Rounding::undecided || path == exact) continue;
            EXPECT_TRUE(decimal_sweep::agreesWithExactRationals(sample, path)) << "product path: " << path;
            ok = false;
        }
        return ok;
    });
}

}  // namespace
