// The software 80-bit format (soft_extended.h) against the hardware's, where
// long double is that format.
#include "soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The software format against the hardware's, where long double is the
// 80-bit format; elsewhere (32-bit ARM) the software one serves the tests.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384

namespace {

// Compares the bits rather than the values, so 0 and -0 count as different and a lost sign shows
// up, which == on the two numbers would hide.
bool same(SoftExtended soft, long double hard)
{
    SoftExtended bits{hard};
    return soft.signExponent == bits.signExponent && soft.significand == bits.significand;
}

// The way back from the software format: the significand fills bytes 0 to 7 and the word of sign
// and exponent bytes 8 and 9. The rest of a long double is padding that takes no part in its
// value.
long double hardOf(SoftExtended value)
{
    long double hard = 0;
    std::memcpy(&hard, &value.significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&hard) + 8, &value.signExponent, 2);
    return hard;
}

// Edge values and random ones of every exponent, subnormals among them; and
// values a few units apart, so that sums and differences cancel and carry.
std::vector<SoftExtended> operands()
{
    // clang-format off
    std::vector<long double> hard = {
        0.0L, -0.0L, 1.0L, -1.0L, 0.5L, 3.0L, 1000.0L, 0x1p-16445L, 0x1p-16382L, 0x0.fffffffffffffffep-16382L,
        0x1.fffffffffffffffep+0L, 0xf.fffffffffffffffp+16380L, 0x1p+8000L, 0x1p-8000L, 0x1.0000000000000002p+0L,
        0x1.ffffp-16400L,
    };
    // clang-format on
    std::mt19937_64 random(7);
    for (int k = 0; k < 200; ++k) {
        int exponent = static_cast<int>(random() % 200) - 100;
        // Every tenth value draws its exponent from -16445 to 16320, nearly the whole range of the
        // format; below -16382 the value is subnormal.
        if (k % 10 == 0) exponent = static_cast<int>(random() % 32766) - 16383 - 62;
        // The top bit set puts the integer in [2^63, 2^64), so it converts without rounding and
        // the value lies in [2^exponent, 2^(exponent+1)). Only a subnormal result loses low bits
        // here.
        long double value = std::ldexp(static_cast<long double>(random() | uint64_t{1} << 63), exponent - 63);
        if (k % 3 == 0) value = -value;
        hard.push_back(value);
        // Two units nearer zero with the same sign, so that subtracting the pair cancels nearly
        // every bit.
        if (k % 4 == 0) hard.push_back(std::nextafter(std::nextafter(value, 0.0L), 0.0L));
    }
    std::vector<SoftExtended> soft;
    for (long double value : hard) soft.push_back(SoftExtended{value});
    return soft;
}

TEST(SoftExtended, ArithmeticAgreesWithTheHardware)
{
    std::vector<SoftExtended> values = operands();
    for (SoftExtended a : values) {
        long double x = hardOf(a);
        for (SoftExtended b : values) {
            long double y = hardOf(b);
            SCOPED_TRACE(::testing::Message() << a << " " << b);
            // The hardware's result decides what is compared: where it overflows to infinity, the
            // software operator isn't called at all.
            if (std::isfinite(x + y)) {
                ASSERT_TRUE(same(a + b, x + y));
            }
            if (std::isfinite(x - y)) {
                ASSERT_TRUE(same(a - b, x - y));
            }
            if (std::isfinite(x * y)) {
                ASSERT_TRUE(same(a * b, x * y));
            }
            if (y != 0 && std::isfinite(x / y)) {
                ASSERT_TRUE(same(a / b, x / y));
            }
            // By value, unlike same(): 0 and -0 must compare equal here, with neither less than
            // the other.
            ASSERT_EQ(a < b, x < y);
            ASSERT_EQ(a == b, x == y);
            ASSERT_EQ(a >= b, x >= y);
        }
        // From 1.0, -16500 falls below the smallest subnormal, 2^-16445, and gives zero; 16000
        // lifts that subnormal to the normal 2^-445. The counts near 64 lie around the
        // significand's width.
        for (int n : {-16500, -70, -64, -1, 0, 1, 63, 16000}) {
            long double scaled = std::ldexp(x, n);
            if (std::isfinite(scaled)) {
                // The local variable hides the function of the same name, hence the leading
                // colons.
                ASSERT_TRUE(same(::scaled(a, n), scaled)) << a << " " << n;
            }
        }
    }
}

TEST(SoftExtended, ConvertsIntegersAndDoublesExactly)
{
    for (long long value : {0LL, 1LL, -1LL, 3LL, -1000LL, LLONG_MIN, LLONG_MAX, 1LL << 62})
        EXPECT_TRUE(same(SoftExtended{value}, static_cast<long double>(value))) << value;
    // All 64 bits set: read as signed, this would become -1.
    EXPECT_TRUE(same(SoftExtended{~0ULL}, static_cast<long double>(~0ULL)));
    // DBL_TRUE_MIN, 2^-1074, is subnormal as a double but normal in the wider format, so its
    // significand has to be shifted up.
    for (double value : {0.0, -0.0, 0.1, -4821.375, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN * 3, DBL_MAX, 1e300})
        EXPECT_TRUE(same(SoftExtended{value}, static_cast<long double>(value))) << value;
}

TEST(SoftExtended, StepsAndLiteralsAgreeWithTheHardware)
{
    for (SoftExtended a : operands()) {
        long double x = hardOf(a);
        for (long double toward : {0.0L, 0xf.fffffffffffffffp+16380L, -0xf.fffffffffffffffp+16380L}) {
            // From either zero by the direction alone (MinGW's nextafterl
            // steps from -0 to the negative side whatever the direction).
            long double next = x == 0 ? (toward > 0 ? 0x1p-16445L : -0x1p-16445L) : std::nextafter(x, toward);
            // Also leaves out either zero stepping toward 0, for which the choice above would give
            // a negative step.
            if (x != toward) {
                EXPECT_TRUE(same(nextSoft(a, SoftExtended{toward}), next)) << a;
            }
        }
    }
    EXPECT_TRUE(same(softHexLiteral("0x1p-16445"), 0x1p-16445L));
    EXPECT_TRUE(same(softHexLiteral("0xf.fffffffffffffffp+16380"), 0xf.fffffffffffffffp+16380L));
    EXPECT_TRUE(same(softHexLiteral("0x1.0624dd2f1a9fbe76p-10"), 0x1.0624dd2f1a9fbe76p-10L));
    // The largest subnormal: 63 one bits, just under the smallest normal value.
    EXPECT_TRUE(same(softHexLiteral("0x0.fffffffffffffffep-16382"), 0x0.fffffffffffffffep-16382L));
    EXPECT_TRUE(same(softHexLiteral("0xa38dcae910680cb6p-4159"), 0xa38dcae910680cb6p-4159L));
    EXPECT_TRUE(same(softHexLiteral("0x3p-16445"), 0x3p-16445L));
    // The hexadecimal digits must match the compiler's own rounding of the decimal literal to 64
    // bits.
    EXPECT_TRUE(same(softHexLiteral("0xd1ba8323fe558c61p+13224"), 1e4000L));
    EXPECT_TRUE(same(softHexLiteral("0x9c3d73864f3805c0p-13351"), 1e-4000L));
}

}  // namespace

#endif
