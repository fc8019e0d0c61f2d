// The conversions of number texts: the grammar and values of counts and
// borders, every tier of the real conversion against its definition, strtold
// and the table of correctly rounded values, and the table of powers of ten.
#include "number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "byte_order.h"
#include "decimal_exact.h"
#include "decimal_scan.h"
#include "decimal_sweep.h"
#include "decimal_to_binary.h"
#include "exact_rounding.h"
#include "extended_oracle.h"
#include "powers_of_ten.h"
#include "real_cases.h"
#include "uint128_division.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;

struct IntegerCase {
    std::string text;
    bool ok;
    int32_t value;
};

TEST(ParseInteger, Table)
{
    // clang-format off
    const IntegerCase cases[] = {
        {"3", true, 3}, {" 3", true, 3}, {"   +3", true, 3}, {"003", true, 3}, {"-5", true, -5}, {"0", true, 0},
        {"-0", true, 0}, {"+0", true, 0},
        {"$A", true, 10}, {"x1A", true, 26}, {"X1a", true, 26}, {"0x10", true, 16}, {"0X10", true, 16},
        {"$ff", true, 255}, {"-$A", true, -10}, {"+x10", true, 16}, {"$0000000000FF", true, 255},
        {"$FFFFFFFF", true, -1}, {"$80000000", true, INT32_MIN}, {"$7FFFFFFF", true, INT32_MAX},
        {"-$FFFFFFFF", true, 1}, {"-$80000000", true, INT32_MIN}, {"-0x1", true, -1},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN}, {"0002147483647", true, INT32_MAX},
        {"12\0abc"s, true, 12}, {"7\0"s, true, 7},
        // Rejected.
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999999", false, 0},
        {"$100000000", false, 0}, {"0x123456789", false, 0},
        {"", false, 0}, {" ", false, 0}, {"   ", false, 0}, {"+", false, 0}, {"-", false, 0}, {"$", false, 0},
        {"x", false, 0}, {"0x", false, 0}, {"-$", false, 0}, {"+-3", false, 0}, {"--3", false, 0},
        {"- 3", false, 0}, {"3 ", false, 0}, {"3.0", false, 0}, {"abc", false, 0}, {"\t3", false, 0},
        {"3\t", false, 0}, {"$G", false, 0}, {"0x1G", false, 0}, {"$-5", false, 0}, {"0b1", false, 0},
        {"1e3", false, 0}, {"\0" "3"s, false, 0}, {"0xx1", false, 0}, {"$$1", false, 0}, {"3-", false, 0},
    };
    // clang-format on
    for (const IntegerCase& c : cases) {
        ParsedInteger got = parseInteger(c.text);
        EXPECT_EQ(got.ok, c.ok) << '"' << c.text << '"';
        if (c.ok && got.ok) {
            EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
        }
    }
}

// The 10 bytes that hold an extended value, as sign-and-exponent and significand.
struct Bits {
    uint16_t signExponent;
    uint64_t significand;
    bool operator==(const Bits&) const = default;
};

Bits bitsOf(const Border& border) { return {borderSignExponent(border), borderSignificand(border)}; }

Bits bitsOf(Extended value) { return bitsOf(borderOf(value)); }

Bits bitsOf(const ParsedReal& parsed) { return {parsed.signExponent, parsed.significand}; }

std::ostream& operator<<(std::ostream& out, const Bits& bits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04X %016llX", bits.signExponent,
                  static_cast<unsigned long long>(bits.significand));
    return out << text;
}

struct RealCase {
    std::string text;
    bool ok;
    Extended value;
};

TEST(ParseReal, GrammarAndValues)
{
    // clang-format off
    const RealCase cases[] = {
        {"0", true, 0.0L}, {"-0", true, -0.0L}, {"1", true, 1.0L}, {" 1", true, 1.0L}, {"  -1", true, -1.0L},
        {"+1", true, 1.0L}, {".", true, 0.0L}, {"-.", true, -0.0L}, {"+.", true, 0.0L}, {"e5", true, 0.0L},
        {"E5", true, 0.0L}, {".e5", true, 0.0L}, {"-e5", true, -0.0L}, {"5.", true, 5.0L}, {".75", true, 0.75L},
        {"0.5", true, 0.5L}, {"-1e3", true, -1000.0L}, {"1E3", true, 1000.0L}, {"1e+3", true, 1000.0L},
        {"1e-3", true, 0x1.0624dd2f1a9fbe76p-10_ext}, {"1.5e-3", true, 0x1.89374bc6a7ef9db2p-10_ext},
        {"0.1", true, 0x1.999999999999999ap-4_ext}, {"1.0000000000000000001", true, 0x1.0000000000000002p+0_ext},
        {"1.00000000000000000005421", true, 1.0L}, {"1.00000000000000000005422", true, 0x1.0000000000000002p+0_ext},
        {"1\0x"s, true, 1.0L}, {"2\0 3"s, true, 2.0L}, {"1e-99999999999", true, 0.0L},
        {"-1e-99999999999", true, -0.0L}, {"0e99999999999", true, 0.0L}, {"0e-99999999999", true, 0.0L},
        {"1e" + std::string(100, '0') + "1", true, 10.0L}, {"0." + std::string(5000, '0') + "1e5001", true, 1.0L},
        {std::string(5000, '0') + "42", true, 42.0L}, {"1" + std::string(5000, '0') + "e-5000", true, 1.0L},
        {"1.18973149535723176505351158982948866796625400e4932", true, 0xf.fffffffffffffffp+16380_ext},
        {"-1.18973149535723176505351158982948866796625400e4932", true, -0xf.fffffffffffffffp+16380_ext},
        {"1.822599765941237301264202e-4951", true, 0.0L},
        {"1.822599765941237301264203e-4951", true, 0x1p-16445_ext},
        {"-1.822599765941237301264203e-4951", true, -0x1p-16445_ext},
        {"3.3621031431120935063e-4932", true, 0x1p-16382_ext}, {"1e-5000", true, 0.0L}, {"-1e-5000", true, -0.0L},
        // Rejected by the grammar.
        {"", false, 0}, {" ", false, 0}, {"+", false, 0}, {"-", false, 0}, {"e", false, 0}, {"1e", false, 0},
        {"1e+", false, 0}, {"1e-", false, 0}, {".e", false, 0}, {"1 ", false, 0}, {"1 2", false, 0},
        {"\t1", false, 0}, {"1\t", false, 0}, {"1,5", false, 0}, {"1..2", false, 0}, {"1.2.3", false, 0},
        {"1e5.5", false, 0}, {"1e5e5", false, 0}, {"--1", false, 0}, {"+-1", false, 0}, {"- 1", false, 0},
        {"0x10", false, 0}, {"inf", false, 0}, {"-inf", false, 0}, {"nan", false, 0}, {"infinity", false, 0},
        {"1f", false, 0}, {"1d", false, 0}, {"\0" "1"s, false, 0}, {"1_000", false, 0}, {"x", false, 0},
        {"$1", false, 0}, {"1e 5", false, 0},
        // Finite grammar, value beyond the finite range.
        {"1.18973149535723176505351158982948866796625401e4932", false, 0}, {"1e4933", false, 0},
        {"-1e4933", false, 0}, {"1e99999999999", false, 0}, {"1" + std::string(5000, '0'), false, 0},
        {"0.0001e99999999999999999999999999", false, 0},
    };
    // clang-format on
    for (const RealCase& c : cases) {
        ParsedReal got = parseReal(c.text);
        std::string shown = c.text.size() > 60 ? c.text.substr(0, 60) + "..." : c.text;
        EXPECT_EQ(got.ok, c.ok) << '"' << shown << '"';
        if (c.ok && got.ok) {
            EXPECT_EQ(bitsOf(got), bitsOf(c.value)) << '"' << shown << '"';
        }
    }
}

// Whether parseReal's result for a text is right: refused exactly when the
// text breaks the grammar (its definition, a byte at a time) or overflows,
// with the text's sign, and the value the correct rounding of the text's
// digits, told with exact whole numbers (exact_rounding.h), which share
// nothing with the program's rounding.
::testing::AssertionResult roundsExactly(const ParsedReal& got, std::string_view text)
{
    DecimalText decimal = scanDecimalReference(text);
    if (!decimal.valid) {
        if (!got.ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "accepted, though it breaks the grammar";
    }
    // The significant digits from the first, and the place of the last.
    std::string digits = std::string(decimal.wholeDigits) + std::string(decimal.fractionDigits);
    int64_t place = digits.empty() ? 0 : decimal.leadingPlace - static_cast<int64_t>(digits.size() - 1);
    RoundedDecimal magnitude{Rounding::overflow, 0, 0};
    if (got.ok) {
        uint16_t word = got.signExponent;
        if (((word & 0x8000) != 0) != decimal.negative) return ::testing::AssertionFailure() << "the wrong sign";
        magnitude = {Rounding::decided, static_cast<uint16_t>(word & 0x7FFF), got.significand};
    }
    if (exact_rounding::roundsCorrectly(exact_rounding::wholeOfDigits(digits), place, magnitude)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not the correct rounding: " << (got.ok ? bitsOf(got) : Bits{})
                                         << (got.ok ? "" : " (refused)");
}

// ':' and '/', the bytes on either side of the digits, in each place of an
// eight-digit run, in the whole part and in the fraction, at the start of a
// text and after longer runs: never taken for a digit.
TEST(ParseReal, BorderBytesAreTheSameOnEveryMachine)
{
    // A border's ten bytes, as the table keeps them on every byte order: the
    // significand least significant byte first, then the sign-and-exponent
    // word the same way.
    struct Case {
        std::string_view text;
        std::array<unsigned char, 10> bytes;
    };
    const Case cases[] = {
        {"1.0", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
        {"-2.5", {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
        {"-0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"3.6451995318824746025e-4951", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // the least subnormal
        {"0.1", {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
    };
    for (const Case& c : cases) {
        ParsedReal parsed = parseReal(c.text);
        ASSERT_TRUE(parsed.ok) << c.text;
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), borderOf(parsed).bytes)) << c.text;
    }
    // Eight bytes as a word: the first in the low byte, on every machine.
    EXPECT_EQ(byte_order::loadLittle64("12345678"), 0x3837363534333231u);
    unsigned char stored[8];
    byte_order::storeLittle64(stored, 0x0807060504030201u);
    EXPECT_EQ(std::string(stored, stored + 8), std::string("\1\2\3\4\5\6\7\10"));
}

TEST(ParseReal, BytesBesideTheDigitsInEveryPlace)
{
    for (char beside : {':', '/'}) {
        for (const std::string stem : {"", "12345678", "1234567890123456789012"}) {
            for (int at = 0; at < 8; ++at) {
                std::string run = "87654321";
                run[at] = beside;
                for (const std::string& text :
                     {stem + run, "-" + stem + run + ".5", stem + run + "e1", "0." + stem + run,
                      " 1." + stem + run + "e-3", "." + stem + run + "9"}) {
                    EXPECT_FALSE(parseReal(text).ok) << '"' << text << '"';
                    EXPECT_FALSE(scanDecimal(text).valid) << '"' << text << '"';
                }
            }
        }
    }
}

// Texts that end in one to seven digits at the very end of their memory: a
// heap block of exactly their size (the sanitizer build stops at any read
// past it), and the same bytes followed by digits that are not the text's.
TEST(ParseReal, DigitsAtTheEndOfTheText)
{
    // clang-format off
    const std::string stems[] = {"", "-", " ", "12345678.", "0.", "-1234567890123.", "9e-", "1.5e-", "0e", "+.",
                                 "123456789012345678901234567890.", "12345678901234567",
                                 "1234567890123456789012345678901234567890."};
    // clang-format on
    for (const std::string& stem : stems) {
        for (int digits = 1; digits <= 7; ++digits) {
            std::string text = stem + std::string("7654321").substr(0, static_cast<size_t>(digits));
            EXPECT_TRUE(scanDecimalReference(text).valid) << text;
            std::unique_ptr<char[]> alone(new char[text.size()]);
            std::memcpy(alone.get(), text.data(), text.size());
            std::string followed = text + "99999999";
            for (std::string_view view :
                 {std::string_view(alone.get(), text.size()), std::string_view(followed).substr(0, text.size())}) {
                EXPECT_TRUE(roundsExactly(parseReal(view), text)) << '"' << text << '"';
                EXPECT_TRUE(scanDecimal(view).significand == scanDecimalReference(text).significand) << text;
            }
        }
    }
}

// Texts of 8 to 17 bytes after the sign, the whole part and the fraction
// each up to eight digits: those that parseReal reads with one load from each
// end, and their neighbours that it must leave to the short path. The point
// takes every byte of the window, or gives way to another byte ('e', a NUL,
// those beside the digits); a digit gives way to those too. Each text sits in
// a heap block of exactly its size, so that the sanitizer build stops any
// read past either end.
TEST(ParseReal, WholeAndFractionFromBothEnds)
{
    const std::string digits = "9071835264";
    auto expectAlike = [](const std::string& text) {
        std::unique_ptr<char[]> alone(new char[text.size()]);
        std::memcpy(alone.get(), text.data(), text.size());
        EXPECT_TRUE(roundsExactly(parseReal(std::string_view(alone.get(), text.size())), text)) << '"' << text << '"';
    };
    for (const std::string prefix : {"", "-", " +", "  -"}) {
        for (int whole = 0; whole <= 9; ++whole) {
            for (int fraction = 0; fraction <= 9; ++fraction) {
                if (whole + 1 + fraction < 7) continue;
                std::string mantissa = digits.substr(0, static_cast<size_t>(whole)) + "." +
                                       digits.substr(static_cast<size_t>(10 - fraction));
                expectAlike(prefix + mantissa);
                // Before an exponent: up to four digits go with the window,
                // five or none to the scan.
                // clang-format off
                for (const std::string& exponent : {"e5"s, "E-22"s, "e+0007"s, "e-4931"s, "e4933"s, "e-9999"s, "E1234"s,
                                                    "e-12345"s, "e12345"s, "e+"s, "e"s, "-5"s, "e-1e"s, "ee1"s, "e+-1"s,
                                                    "e 1"s, "e\0" "1"s, "e-2\0"s}) {
                    // clang-format on
                    expectAlike(prefix + mantissa + exponent);
                }
                for (size_t at = 0; at < mantissa.size(); ++at) {
                    for (char other : {'e', ':', '/', '\0', '.', '0'}) {
                        std::string changed = mantissa;
                        changed[at] = other;
                        expectAlike(prefix + changed);
                        expectAlike(prefix + changed + "e-22");
                    }
                }
            }
        }
    }
}

// The window before an exponent at each of its limits and just past them:
// 8 bytes of mantissa (7 go to the scan), 17 bytes after the sign in all (18
// go to the scan), eight whole and eight fraction digits (nine go to the
// scan), one and four exponent digits (five go to the scan, none is refused),
// with and without the sign, and values at the ends of the range.
TEST(ParseReal, WindowBeforeAnExponentAtItsLimits)
{
    // clang-format off
    const RealCase cases[] = {
        {"1.0000000e1", true, 10.0L},                 // 8 bytes of mantissa, one exponent digit
        {"1.000000e1", true, 10.0L},                  // 7
        {"2.5000000E-0001", true, 0.25L},             // four digits, signed
        {"2.5000000e-00001", true, 0.25L},            // five
        {"1.2500000e+2", true, 125.0L},
        {"12.23456789e-1234", true, 0xa38dcae910680cb6p-4159_ext},   // 17 bytes in all
        {"123.23456789e-1234", true, 0xcded7dbf8db3a848p-4156_ext},  // 18
        {"12345678.12345678e-8", true, 0xfcd6e8aef9a43190p-67_ext},   // 17 bytes: eight and eight
        {"12345678.123456789e-9", true, 0xca4586f261505128p-70_ext},  // 18: nine fraction digits
        {"123456789.12345678e-9", true, 0xfcd6e9be090aedd0p-67_ext},  // nine whole digits
        {"00000000.00000001e+0008", true, 1.0L},
        {".12345678e1", true, 0x9e065152d8eae841p-63_ext},
        {"12345678.e-7", true, 0x9e065152d8eae841p-63_ext},
        {"1.00000000e+4932", true, 0xd72cb2a95c7ef6cdp+16320_ext},
        {"1.18973149e+4932", true, 0xffffffeca904bcb2p+16320_ext},
        {"1.18973150e+4932", false, 0},               // beyond the finite range
        {"1.0000000e+9999", false, 0},
        {"1.0000000e-9999", true, 0.0L},
        {"3.6451996e-4951", true, 0x1p-16445_ext},  // the least subnormal
        {"1.8225997e-4951", true, 0.0L},              // below half of it
        {"0.0000000e+9999", true, 0.0L},
        {"4.82190200e-22", true, 0x91bba8e1d111ef79p-134_ext},
        {"1.2345678e", false, 0}, {"1.2345678e-", false, 0}, {"1.2345678e+", false, 0},
        {"1.2345678-5", false, 0}, {"1.2345678+5", false, 0}, {"1.2345678ee5", false, 0},
        {"1.2345678e--5", false, 0}, {"1.2345678e5e", false, 0}, {"1.2345678d5", false, 0},
        {"1.23456.8e5", false, 0}, {"1.234:678e5", false, 0}, {"1.2345678e:5", false, 0},
    };
    // clang-format on
    for (const RealCase& c : cases) {
        for (const std::string prefix : {"", "-", " +"}) {
            std::string text = prefix + c.text;
            ParsedReal got = parseReal(text);
            EXPECT_EQ(got.ok, c.ok) << '"' << text << '"';
            EXPECT_TRUE(roundsExactly(got, text)) << '"' << text << '"';
            if (c.ok && got.ok) {
                Extended value = prefix == "-" ? -c.value : c.value;
                EXPECT_EQ(bitsOf(got), bitsOf(value)) << '"' << text << '"';
            }
        }
    }
}

// Random texts near the grammar, many broken by one byte: the scan eight
// bytes at a time against its definition a byte at a time, and parseReal
// against the grammar and exact whole numbers.
TEST(ScanDecimal, AgreesWithByteDefinition)
{
    constexpr uint64_t seed = 31;
    std::mt19937_64 random(seed);
    auto digits = [&](int most) {
        std::string run(random() % static_cast<unsigned>(most + 1), '0');
        bool zeros = random() % 4 == 0;  // runs of zeros, leading and trailing
        for (char& c : run) c = zeros && random() % 3 ? '0' : static_cast<char>('0' + random() % 10);
        return run;
    };
    const char odd[] = {':', '/', '\0', ' ', '.', 'e', '-', '\x80', '\xB0', 'x'};
    for (int round = 0; round < 400000; ++round) {
        std::string text(random() % 4 == 0 ? random() % 3 : 0, ' ');
        if (random() % 2) text += "-+"[random() % 2];
        int most = random() % 5 == 0 ? 45 : 12;
        text += digits(most);
        if (random() % 4) text += "." + digits(most);
        if (random() % 3 == 0) {
            text += random() % 2 ? "e" : "E";
            if (random() % 2) text += "-+"[random() % 2];
            text += digits(random() % 8 == 0 ? 14 : 4);
        }
        if (random() % 3 == 0 && !text.empty()) text[random() % text.size()] = odd[random() % sizeof odd];
        DecimalText fast = scanDecimal(text);
        DecimalText slow = scanDecimalReference(text);
        ASSERT_EQ(fast.valid, slow.valid) << '"' << text << '"';
        if (slow.valid) {
            ASSERT_EQ(fast.negative, slow.negative) << text;
            ASSERT_EQ(fast.truncated, slow.truncated) << text;
            ASSERT_TRUE(fast.significand == slow.significand) << text;
            ASSERT_EQ(fast.exponent, slow.exponent) << text;
            ASSERT_EQ(fast.wholeDigits, slow.wholeDigits) << text;
            ASSERT_EQ(fast.wholeDigits.data(), slow.wholeDigits.data()) << text;
            ASSERT_EQ(fast.fractionDigits, slow.fractionDigits) << text;
            ASSERT_EQ(fast.fractionDigits.data(), slow.fractionDigits.data()) << text;
            ASSERT_EQ(fast.leadingPlace, slow.leadingPlace) << text;
        }
        ASSERT_TRUE(roundsExactly(parseReal(text), text)) << '"' << text << '"' << ", seed " << seed;
    }
}

// Texts with the bits of their correctly rounded values, computed with exact
// rationals by make_real_cases.py: midpoints between neighbours (ties go to
// even) and texts a hair to either side, thousands of digits long, across the
// normal, subnormal and overflow ranges, random texts of every shape, and
// every power of ten with the midpoints at the edges of its binade.
TEST(ParseReal, CorrectlyRoundedTable)
{
    std::vector<TableCase> cases = readRealCases();
    for (const TableCase& c : cases) {
        ParsedReal got = parseReal(c.text);
        EXPECT_EQ(got.ok, !c.overflow) << c.text.substr(0, 60);
        if (!c.overflow) {
            EXPECT_EQ(bitsOf(got), (Bits{c.signExponent, c.significand}))
                << c.text.substr(0, 60) << " (" << c.text.size() << " chars)";
        }
    }
    EXPECT_GT(cases.size(), 3000u) << "the table " << realCasesPath() << " is missing or short";
}

// What parseReal made of a sample: its magnitude as a result of the
// conversions' kind (overflow when refused), with the sign checked apart.
RoundedDecimal magnitudeOf(const ParsedReal& got, const decimal_sweep::Sample& sample)
{
    if (!got.ok) return {Rounding::overflow, 0, 0};
    uint16_t word = got.signExponent;
    EXPECT_EQ((word & 0x8000) != 0, sample.negative) << sample.text();
    return {Rounding::decided, static_cast<uint16_t>(word & 0x7FFF), got.significand};
}

// The short path's texts, against strtold: up to 19 digits with small
// exponents (one rounding), 20 to 23 digits (the value between two 19-digit
// neighbours), and exponents just past the short path's range.
TEST(ParseReal, ShortTextsAgreeWithStrtold)
{
    SKIP_UNLESS_STRTOLD_IS_EXTENDED();
    decimal_sweep::sweep({{12345, 200000, 1, 23, -50, 50, false, true}}, [](const decimal_sweep::Sample& sample) {
        return decimal_sweep::agreesWithStrtold(sample, magnitudeOf(parseReal(sample.text()), sample));
    });
}

// parseReal, whichever of its paths takes a text, against the exact
// conversion, which decides every value: 1 to 40 digits with the exponents of
// the short path, and at every power the range reaches.
TEST(ParseReal, EveryPathAgreesWithExactConversion)
{
    decimal_sweep::sweep({{8, 37500, 1, 40, -30, 30, false, true},
                          {9, 37500, 1, 40, -5010, 4969, false, true},
                          {10, 112500, 1, 20, -30, 30, false, true},
                          {11, 112500, 1, 20, -5010, 4969, false, true}},
                         [](const decimal_sweep::Sample& sample) {
                             return decimal_sweep::agreesWithExactConversion(
                                 sample, magnitudeOf(parseReal(sample.text()), sample));
                         });
}

// Texts longer than the digits the exact path keeps (12,000): only whether a
// dropped digit is nonzero can decide the rounding of a midpoint.
TEST(ParseReal, DigitsBeyondTheKeptOnesStillRound)
{
    const std::string midpoint = "1.0000000000000000000542101086242752217003726400434970855712890625";  // 1 + 2^-64
    const std::string zeros(13000, '0');
    // clang-format off
    const RealCase cases[] = {
        {midpoint + zeros, true, 1.0L},                                            // a tie: to even
        {midpoint + zeros + "1", true, 0x1.0000000000000002p+0_ext},                  // just above: up
        {midpoint + zeros + "1" + zeros, true, 0x1.0000000000000002p+0_ext},
        {"-" + midpoint + zeros + "000001e0", true, -0x1.0000000000000002p+0_ext},
        {"0." + zeros + midpoint.substr(0, 1) + midpoint.substr(2) + zeros + "1e13001", true,
         0x1.0000000000000002p+0_ext},                                                // leading zeros do not count
        {"1." + std::string(20000, '9'), true, 2.0L},
        // The first digit past the kept ones, the 12,001st.
        {midpoint + std::string(12000 - 65, '0') + "1", true, 0x1.0000000000000002p+0_ext},
        {midpoint + std::string(12000 - 65, '0'), true, 1.0L},
    };
    // clang-format on
    for (const RealCase& c : cases) {
        ParsedReal got = parseReal(c.text);
        EXPECT_TRUE(got.ok) << c.text.size();
        EXPECT_EQ(bitsOf(got), bitsOf(c.value)) << c.text.size() << " chars";
    }
}

// Random extended values over the whole range, a few of every eight
// subnormal or near the bottom of the normal range.
Extended randomExtended(std::mt19937_64& random)
{
    uint16_t exponent = static_cast<uint16_t>(random() % 8 == 0 ? random() % 3 : random() % 0x7FFF);
    uint64_t significand = random();
    significand = exponent == 0 ? significand >> (1 + random() % 63) : significand | uint64_t{1} << 63;
    uint16_t signExponent = static_cast<uint16_t>(exponent | (random() % 2 ? 0x8000 : 0));
    // Through the border's bytes, so that where Extended is wider the
    // value is the same 80-bit one, not those bytes read as another format.
    return valueOf(makeBorder(signExponent, significand));
}

std::string printed(const char* format, int precision, Extended value)
{
    char text[80];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

// Random values printed with 17 to 25 significant digits (%Lg) and 19 to 31
// (%Le): each reads as strtold reads it, and from 21 digits on (enough for
// any extended value) as the value printed.
TEST(ParseReal, PrintedExtendedValuesReadBack)
{
    SKIP_UNLESS_STRTOLD_IS_EXTENDED();
    std::mt19937_64 random(777);
    SCOPED_TRACE("seed 777");
    for (int round = 0; round < 6000; ++round) {
        Extended value = randomExtended(random);
        for (int digits = 17; digits <= 31; ++digits) {
            for (bool scientific : {false, true}) {
                if (!scientific && digits > 25) continue;
                if (scientific && digits < 19) continue;
                std::string text = scientific ? printed("%.*Le", digits - 1, value) : printed("%.*Lg", digits, value);
                ParsedReal got = parseReal(text);
                ASSERT_TRUE(got.ok) << text;
                ASSERT_EQ(bitsOf(got), bitsOf(std::strtold(text.c_str(), nullptr))) << text;
                if (digits >= 21) {
                    ASSERT_EQ(bitsOf(got), bitsOf(value)) << text;
                }
            }
        }
    }
}

// The fast path decides almost every text; the exact conversion behind it is
// for texts within the error bound of a midpoint. Counted on the texts that
// read an extended value back exactly.
TEST(ParseReal, FallbackIsRareOnRoundTripTexts)
{
    std::mt19937_64 random(4242);
    SCOPED_TRACE("seed 4242");
    int texts = 0;
    int undecided = 0;
    for (int round = 0; round < 20000; ++round) {
        Extended value = randomExtended(random);
        for (const std::string& text : {printed("%.*Lg", 21, value), printed("%.*Le", 24, value)}) {
            DecimalText decimal = scanDecimal(text);
            ASSERT_TRUE(decimal.valid && !decimal.truncated) << text;
            undecided += roundDecimal(decimal.significand, decimal.exponent).outcome == Rounding::undecided;
            ++texts;
        }
    }
    std::printf("undecided: %d of %d round-trip texts\n", undecided, texts);
    EXPECT_LE(undecided * 1000, texts);
}

// Texts of 20 to 38 digits (held exactly) and 39 to 60 (bracketed by their
// first 38) at every power of ten the range reaches, and a little beyond,
// against strtold.
TEST(ParseReal, LongTextsAgreeWithStrtold)
{
    SKIP_UNLESS_STRTOLD_IS_EXTENDED();
    decimal_sweep::sweep(
        {{2026, 25000, 20, 60, -5010, 4949, true, false}, {2027, 75000, 20, 38, -5010, 4949, true, false}},
        [](const decimal_sweep::Sample& sample) {
            return decimal_sweep::agreesWithStrtold(sample, magnitudeOf(parseReal(sample.text()), sample));
        });
}

// The short cut for normal results (the top half of the product only)
// against the full product it stands for: wherever it decides, it decides
// alike. Significands of 1 to 38 digits at every power of ten.
TEST(RoundDecimal, ShortCutAgreesWithFullProduct)
{
    int undecided = 0;
    decimal_sweep::sweep({{99, 300000, 1, 38, -5010, 4949, false, false}}, [&](const decimal_sweep::Sample& sample) {
        uint128 w = sample.significand();
        int64_t q = sample.place();
        RoundedDecimal fast = roundDecimal(w, q);
        if (fast.outcome == Rounding::undecided) {
            ++undecided;
            return true;
        }
        return fast == roundDecimalFullProduct(w, q);
    });
    EXPECT_LE(undecided, 3);
}

// The exact small powers (w * 5^q in 128 bits) against the full product,
// exact for these powers too, and the exact conversion: random significands,
// and ties between neighbours with one unit more and less.
TEST(RoundDecimal, SmallPowersAgreeWithFullProduct)
{
    std::mt19937_64 random(5);
    SCOPED_TRACE("seed 5");
    for (int round = 0; round < 200000; ++round) {
        int q = static_cast<int>(random() % (smallPowerLimit + 1));
        uint64_t w = random() >> (random() % 64);
        if (round % 2) {  // w * 5^q a midpoint: 65 significant bits, the last one set
            int bits = 65 - (64 - __builtin_clzll(powers_of_ten::fives[q]));
            if (bits <= 0) continue;
            w = ((random() >> (64 - bits)) | uint64_t{1} << (bits - 1) | 1) + static_cast<uint64_t>(round % 3) - 1;
        }
        if (w == 0) continue;
        RoundedDecimal got = roundSmallPower(w, q);
        RoundedDecimal full = roundDecimalFullProduct(w, q);
        ASSERT_TRUE(got == full) << w << "e" << q;
        std::string text = std::to_string(w) + "e" + std::to_string(q);
        ASSERT_TRUE(got == roundDecimalExactly(scanDecimalReference(text))) << w << "e" << q;
    }
}

// A little big-integer arithmetic, to check the table of powers of ten.
using BigNumber = std::vector<uint32_t>;  // little-endian limbs

BigNumber bigNumber(uint128 value)
{
    BigNumber number;
    for (; value != 0; value >>= 32) number.push_back(static_cast<uint32_t>(value));
    return number;
}

void multiplyBy(BigNumber& number, uint32_t factor)
{
    uint64_t carry = 0;
    for (uint32_t& limb : number) {
        uint64_t product = uint64_t{limb} * factor + carry;
        limb = static_cast<uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) number.push_back(static_cast<uint32_t>(carry));
}

BigNumber shifted(BigNumber number, int64_t bits)
{
    multiplyBy(number, uint32_t{1} << (bits % 32));
    number.insert(number.begin(), static_cast<size_t>(bits / 32), 0);
    return number;
}

BigNumber product(const BigNumber& x, const BigNumber& y)
{
    BigNumber result(x.size() + y.size(), 0);
    for (size_t i = 0; i < x.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            uint64_t sum = uint64_t{x[i]} * y[j] + result[i + j] + carry;
            result[i + j] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        result[i + y.size()] = static_cast<uint32_t>(carry);
    }
    while (!result.empty() && result.back() == 0) result.pop_back();
    return result;
}

bool less(const BigNumber& x, const BigNumber& y)  // both without leading zero limbs
{
    if (x.size() != y.size()) return x.size() < y.size();
    return std::lexicographical_compare(x.rbegin(), x.rend(), y.rbegin(), y.rend());
}

// Every entry: M * 2^(e - 127) <= 10^q < (M + 1) * 2^(e - 127), with
// 2^127 <= M < 2^128 and e = binaryExponent(q); every 5^b and 10^k exact; and the
// entries cover every power the conversion asks for.
TEST(PowersOfTen, EveryEntryAgainstExactArithmetic)
{
    using namespace powers_of_ten;
    constexpr int directCount = sizeof direct / sizeof direct[0];
    constexpr int multipleCount = sizeof multiples / sizeof multiples[0];
    EXPECT_EQ(directLeast + directCount - 1, directGreatest);
    EXPECT_LE(firstMultiple * step + 1, leastPower);
    EXPECT_GE((firstMultiple + multipleCount - 1) * step + step, greatestPower);
    std::vector<std::pair<int64_t, Leading>> entries;
    for (int k = 0; k < directCount; ++k) entries.push_back({directLeast + k, direct[k]});
    for (int k = 0; k < multipleCount; ++k) entries.push_back({int64_t{step} * (firstMultiple + k), multiples[k]});
    for (const auto& [q, entry] : entries) {
        uint128 mantissa = uint128{entry.high} << 64 | entry.low;
        ASSERT_NE(mantissa >> 127, 0u) << q;
        BigNumber power = bigNumber(1);  // 10^|q|
        for (int64_t n = 0; n < (q < 0 ? -q : q); ++n) multiplyBy(power, 10);
        int64_t e = binaryExponent(q);
        BigNumber low, middle, high;  // scaled M, 10^q and M + 1 alike
        if (q >= 0) {
            low = shifted(bigNumber(mantissa), e);
            middle = shifted(power, 127);
            high = shifted(bigNumber(mantissa + 1), e);
        } else {  // M * 10^|q| <= 2^(127 - e) < (M + 1) * 10^|q|
            low = product(power, bigNumber(mantissa));
            middle = shifted(bigNumber(1), 127 - e);
            high = product(power, bigNumber(mantissa + 1));
        }
        EXPECT_FALSE(less(middle, low)) << "10^" << q;
        EXPECT_TRUE(less(middle, high)) << "10^" << q;
    }
    uint64_t five = 1;
    for (int b = 0; b <= step; ++b, five *= 5) EXPECT_EQ(fives[b], five) << "5^" << b;
    uint64_t ten = 1;
    for (size_t k = 0; k < sizeof tens / sizeof tens[0]; ++k, ten *= 10) EXPECT_EQ(tens[k], ten) << "10^" << k;
}

TEST(ScanDecimal, SignificandAndExponent)
{
    struct Case {
        std::string text;
        uint128 significand;
        int64_t exponent;
        bool truncated;
    };
    constexpr uint128 digits19 = 1234567890123456789;
    constexpr uint128 digits38 = digits19 * 10'000'000'000'000'000'000u + digits19;
    constexpr uint128 repeated38 = digits19 * 10'000'000'000'000'000'000u + 123456789012345678;  // 1234567890...
    // clang-format off
    const Case cases[] = {
        {"123.45", 12345, -2, false}, {"0.00123", 123, -5, false}, {"1200", 1200, 0, false},
        {"1.5e10", 15, 9, false}, {"12345678901234567890", digits19 * 10, 0, false},
        {"0.12345678901234567890", digits19 * 10, -20, false}, {"000000000000000000000001", 1, 0, false},
        {"1e-99999999999999999999", 1, -(int64_t{1} << 50), false},
        // Fractions eight digits at a time, one eight straddling the two
        // words of nineteen.
        {"0.1234567890123456789012345", digits19 * 1'000'000 + 12345, -25, false},
        {".12345678901234567890123456789012345678", repeated38, -38, false},
        {".123456789012345678901234567890123456789", repeated38, -38, true},
        // Digits across the point and the ends of the text.
        {"12345678", 12345678, 0, false}, {"1234567.8", 12345678, -1, false}, {"123456789", 123456789, 0, false},
        {"1.23456789012345678", 123456789012345678, -17, false}, {"7", 7, 0, false}, {"-.5", 5, -1, false},
        {"12\0" "34"s, 12, 0, false}, {"1234567890\0" "1"s, 1234567890, 0, false}, {"98765432.1e2", 987654321, 1, false},
        // 38 digits are kept exactly; beyond them only whether one is nonzero.
        {"1234567890123456789" "1234567890123456789", digits38, 0, false},
        {"1234567890123456789" "1234567890123456789" "0", digits38, 1, false},
        {"1234567890123456789" "1234567890123456789" "01", digits38, 2, true},
        {"1234567890123456789.1234567890123456789" "7", digits38, -19, true},
        {"0.0001234567890123456789" "1234567890123456789" "000", digits38, -41, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        DecimalText got = scanDecimal(c.text);
        EXPECT_TRUE(got.valid) << c.text;
        EXPECT_TRUE(got.significand == c.significand) << c.text << ": " << static_cast<uint64_t>(got.significand);
        EXPECT_EQ(got.exponent, c.exponent) << c.text;
        EXPECT_EQ(got.truncated, c.truncated) << c.text;
    }
}

}  // namespace
