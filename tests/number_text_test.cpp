#include "number_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

Bits bitsOf(long double value)
{
    Bits bits{};
    std::memcpy(&bits.significand, &value, 8);
    std::memcpy(&bits.signExponent, reinterpret_cast<const char*>(&value) + 8, 2);
    return bits;
}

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
    long double value;
};

TEST(ParseReal, GrammarAndValues)
{
    const RealCase cases[] = {
        {"0", true, 0.0L}, {"-0", true, -0.0L}, {"1", true, 1.0L}, {" 1", true, 1.0L}, {"  -1", true, -1.0L},
        {"+1", true, 1.0L}, {".", true, 0.0L}, {"-.", true, -0.0L}, {"+.", true, 0.0L}, {"e5", true, 0.0L},
        {"E5", true, 0.0L}, {".e5", true, 0.0L}, {"-e5", true, -0.0L}, {"5.", true, 5.0L}, {".75", true, 0.75L},
        {"0.5", true, 0.5L}, {"-1e3", true, -1000.0L}, {"1E3", true, 1000.0L}, {"1e+3", true, 1000.0L},
        {"1e-3", true, 0x1.0624dd2f1a9fbe76p-10L}, {"1.5e-3", true, 0x1.89374bc6a7ef9db2p-10L},
        {"0.1", true, 0x1.999999999999999ap-4L}, {"1.0000000000000000001", true, 0x1.0000000000000002p+0L},
        {"1.00000000000000000005421", true, 1.0L}, {"1.00000000000000000005422", true, 0x1.0000000000000002p+0L},
        {"1\0x"s, true, 1.0L}, {"2\0 3"s, true, 2.0L}, {"1e-99999999999", true, 0.0L},
        {"-1e-99999999999", true, -0.0L}, {"0e99999999999", true, 0.0L}, {"0e-99999999999", true, 0.0L},
        {"1e" + std::string(100, '0') + "1", true, 10.0L}, {"0." + std::string(5000, '0') + "1e5001", true, 1.0L},
        {std::string(5000, '0') + "42", true, 42.0L}, {"1" + std::string(5000, '0') + "e-5000", true, 1.0L},
        {"1.18973149535723176505351158982948866796625400e4932", true, 0xf.fffffffffffffffp+16380L},
        {"-1.18973149535723176505351158982948866796625400e4932", true, -0xf.fffffffffffffffp+16380L},
        {"1.822599765941237301264202e-4951", true, 0.0L},
        {"1.822599765941237301264203e-4951", true, 0x1p-16445L},
        {"-1.822599765941237301264203e-4951", true, -0x1p-16445L},
        {"3.3621031431120935063e-4932", true, 0x1p-16382L}, {"1e-5000", true, 0.0L}, {"-1e-5000", true, -0.0L},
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
    for (const RealCase& c : cases) {
        ParsedReal got = parseReal(c.text);
        std::string shown = c.text.size() > 60 ? c.text.substr(0, 60) + "..." : c.text;
        EXPECT_EQ(got.ok, c.ok) << '"' << shown << '"';
        if (c.ok && got.ok) {
            EXPECT_EQ(bitsOf(got.value), bitsOf(c.value)) << '"' << shown << '"';
        }
    }
}

// Texts with the bits of their correctly rounded values, computed with exact
// rationals by make_real_cases.py: midpoints between neighbours (ties go to
// even) and texts a hair to either side, thousands of digits long, across the
// normal, subnormal and overflow ranges, and random texts of every shape.
TEST(ParseReal, CorrectlyRoundedTable)
{
    const char* path = std::getenv("REAL_CASES");
    ASSERT_NE(path, nullptr) << "REAL_CASES names the table";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    std::string first;
    int lines = 0;
    while (file >> first) {
        std::string text;
        if (first == "overflow") {
            file >> text;
            EXPECT_FALSE(parseReal(text).ok) << text.substr(0, 60);
        } else {
            std::string significand;
            file >> significand >> text;
            Bits expected{static_cast<uint16_t>(std::stoul(first, nullptr, 16)), std::stoull(significand, nullptr, 16)};
            ParsedReal got = parseReal(text);
            EXPECT_TRUE(got.ok) << text.substr(0, 60);
            EXPECT_EQ(bitsOf(got.value), expected) << text.substr(0, 60) << " (" << text.size() << " chars)";
        }
        ++lines;
    }
    EXPECT_GT(lines, 3000);
}

// The fast paths against the exact conversion on texts both grammars share:
// up to 19 digits with small exponents (one rounding), 20 to 23 digits (the
// value between two 19-digit neighbours), and exponents just past the fast
// range.
TEST(ParseReal, FastPathsAgreeWithExactConversion)
{
    std::mt19937_64 random(12345);
    auto digitsOf = [&](int count) {
        std::string digits;
        for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
        return digits;
    };
    for (int round = 0; round < 200000; ++round) {
        int count = 1 + static_cast<int>(random() % 23);
        std::string digits = digitsOf(count);
        size_t point = random() % (digits.size() + 1);
        std::string text = digits.substr(0, point) + "." + digits.substr(point);
        if (text == ".") text = "0.";
        int exponent = static_cast<int>(random() % 101) - 50;
        text += "e" + std::to_string(exponent);
        if (random() % 3 == 0) text = "-" + text;
        ParsedReal got = parseReal(text);
        long double expected = std::strtold(text.c_str(), nullptr);
        ASSERT_TRUE(got.ok) << text;
        ASSERT_EQ(bitsOf(got.value), bitsOf(expected)) << text;
    }
}

// Texts longer than the digits the exact path keeps (12,000): only whether a
// dropped digit is nonzero can decide the rounding of a midpoint.
TEST(ParseReal, DigitsBeyondTheKeptOnesStillRound)
{
    const std::string midpoint = "1.0000000000000000000542101086242752217003726400434970855712890625";  // 1 + 2^-64
    const std::string zeros(13000, '0');
    const RealCase cases[] = {
        {midpoint + zeros, true, 1.0L},                                            // a tie: to even
        {midpoint + zeros + "1", true, 0x1.0000000000000002p+0L},                  // just above: up
        {midpoint + zeros + "1" + zeros, true, 0x1.0000000000000002p+0L},
        {"-" + midpoint + zeros + "000001e0", true, -0x1.0000000000000002p+0L},
        {"0." + zeros + midpoint.substr(0, 1) + midpoint.substr(2) + zeros + "1e13001", true,
         0x1.0000000000000002p+0L},                                                // leading zeros do not count
        {"1." + std::string(20000, '9'), true, 2.0L},
    };
    for (const RealCase& c : cases) {
        ParsedReal got = parseReal(c.text);
        EXPECT_TRUE(got.ok) << c.text.size();
        EXPECT_EQ(bitsOf(got.value), bitsOf(c.value)) << c.text.size() << " chars";
    }
}

TEST(ScanDecimal, SignificandAndExponent)
{
    struct Case {
        std::string text;
        uint64_t significand;
        int64_t exponent;
        bool truncated;
    };
    const Case cases[] = {
        {"123.45", 12345, -2, false}, {"0.00123", 123, -5, false}, {"1200", 1200, 0, false},
        {"1.5e10", 15, 9, false}, {"12345678901234567890", 1234567890123456789, 1, false},
        {"12345678901234567891", 1234567890123456789, 1, true}, {"0.12345678901234567890", 1234567890123456789, -19, false},
        {"000000000000000000000001", 1, 0, false}, {"1e-99999999999999999999", 1, -(int64_t{1} << 50), false},
    };
    for (const Case& c : cases) {
        DecimalText got = scanDecimal(c.text);
        EXPECT_TRUE(got.valid) << c.text;
        EXPECT_EQ(got.significand, c.significand) << c.text;
        EXPECT_EQ(got.exponent, c.exponent) << c.text;
        EXPECT_EQ(got.truncated, c.truncated) << c.text;
    }
}

}  // namespace
