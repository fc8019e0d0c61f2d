// The 128-bit integers of two 64-bit words (uint128.h) on known results,
// identities, and against the compiler's type where there is one.
#include "uint128.h"
#include "uint128_division.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Unsigned = Halves128<false>;
using Signed = Halves128<true>;

Unsigned words(uint64_t high, uint64_t low) { return Unsigned::words(low, high); }

// Operands where carries, borrows and sign bits change: each power of two
// that starts a half or a 32-bit piece, with its neighbours.
std::vector<Unsigned> edgeOperands()
{
    std::vector<Unsigned> operands;
    for (int bit : {0, 1, 31, 32, 33, 63, 64, 65, 95, 96, 127}) {
        Unsigned power = Unsigned{1} << bit;
        operands.insert(operands.end(), {power - 1, power, power + 1, ~power, -power});
    }
    operands.push_back(0);
    operands.push_back(words(0x0123456789ABCDEF, 0xFEDCBA9876543210));
    return operands;
}

// The edges, then random values of every length: random bits cut to a random
// number of them, so that short operands are as common as long ones.
std::vector<Unsigned> operands(size_t randomCount)
{
    std::vector<Unsigned> all = edgeOperands();
    std::mt19937_64 random(20270101);
    for (size_t k = 0; k < randomCount; ++k) {
        Unsigned value = words(random(), random());
        int length = static_cast<int>(random() % 129);
        all.push_back(length == 128 ? value : value & ((Unsigned{1} << length) - 1));
    }
    return all;
}

std::string shown(Unsigned value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%016llx:%016llx", static_cast<unsigned long long>(value.high),
                  static_cast<unsigned long long>(value.low));
    return text;
}

// Results that do not need the compiler's type to be known: the full products
// of the largest words and a power of ten beyond one word.
TEST(Halves128, KnownResults)
{
    constexpr uint64_t ones = ~uint64_t{0};
    EXPECT_EQ(Unsigned::multiplyWords(ones, ones), words(ones - 1, 1));
    EXPECT_EQ(Unsigned::multiplyWords(ones, 2), words(1, ones - 1));
    EXPECT_EQ(Unsigned::multiplyWords(uint64_t{1} << 32, uint64_t{1} << 32), words(1, 0));
    EXPECT_EQ(Unsigned::multiplyWords(0xFFFFFFFF, 0xFFFFFFFF), words(0, 0xFFFFFFFE00000001));
    Unsigned ten38 = 1;
    for (int k = 0; k < 38; ++k) ten38 *= 10;
    EXPECT_EQ(ten38, words(0x4B3B4CA85A86C47A, 0x098A224000000000));
    EXPECT_EQ(ten38 / 10'000'000'000'000'000'000u, words(0, 10'000'000'000'000'000'000u));
    EXPECT_EQ(ten38 % 7, 2);  // 10^6 = 1 modulo 7, so 10^38 = 10^2
    EXPECT_EQ(Unsigned{0} - 1, words(ones, ones));
    EXPECT_EQ(Unsigned{1} << 127 >> 127, 1);
    EXPECT_EQ(Signed{-1} >> 100, -1);
    EXPECT_EQ(Signed{int16_t{-2}}, Signed::words(ones - 1, ones));
    EXPECT_EQ(static_cast<int>(Signed{-5}), -5);
    EXPECT_EQ(static_cast<uint32_t>(words(7, 0x100000009)), 9u);
}

// What the arithmetic must keep whatever type computes it, on every build.
TEST(Halves128, IdentitiesOnEdgesAndRandomOperands)
{
    std::vector<Unsigned> values = operands(300);
    for (Unsigned a : values) {
        for (Unsigned b : values) {
            SCOPED_TRACE(shown(a) + " " + shown(b));
            ASSERT_EQ(a + b - b, a);
            ASSERT_EQ(a - b + b, a);
            ASSERT_EQ(a * b, b * a);
            ASSERT_EQ((a ^ b) ^ b, a);
            ASSERT_EQ((a & b) | (a & ~b), a);
            ASSERT_EQ((a < b), (b > a));
            if (b != 0) {
                Unsigned q = a / b, r = a % b;
                ASSERT_LT(r, b);
                ASSERT_EQ(q * b + r, a);
            }
        }
        for (int n = 0; n < 128; ++n) {
            ASSERT_EQ(a << n >> n, a & (~Unsigned{0} >> n)) << shown(a) << " " << n;
            ASSERT_EQ(a >> n << n, a & (~Unsigned{0} << n)) << shown(a) << " " << n;
        }
        ASSERT_EQ(-a + a, 0);
        // The product of the halves, from the product of the whole values.
        ASSERT_EQ(Unsigned::multiplyWords(a.low, a.high), Unsigned{a.low} * a.high);
    }
}

#if defined(__SIZEOF_INT128__)

__extension__ typedef unsigned __int128 Builtin;
__extension__ typedef __int128 BuiltinSigned;

Builtin builtin(Unsigned value) { return Builtin{value.high} << 64 | value.low; }

template <bool S>
bool same(Halves128<S> ours, Builtin theirs)
{
    return ours.low == static_cast<uint64_t>(theirs) && ours.high == static_cast<uint64_t>(theirs >> 64);
}

// Each operator against the compiler's own, on every pair of operands.
TEST(Halves128, AgreesWithTheCompilersType)
{
    std::vector<Unsigned> values = operands(400);
    for (Unsigned a : values) {
        Builtin x = builtin(a);
        Signed sa{a};
        auto sx = static_cast<BuiltinSigned>(x);
        SCOPED_TRACE(shown(a));
        ASSERT_TRUE(same(~a, ~x));
        ASSERT_TRUE(same(-a, -x));
        ASSERT_TRUE(same(-sa, -x));  // the built-in signed negation overflows at -2^127
        ASSERT_EQ(static_cast<uint64_t>(a), static_cast<uint64_t>(x));
        ASSERT_EQ(static_cast<int>(a), static_cast<int>(x));
        ASSERT_EQ(static_cast<uint16_t>(a), static_cast<uint16_t>(x));
        ASSERT_TRUE(same(Unsigned::multiplyWords(a.low, a.high), Builtin{a.low} * a.high));
        for (int n = 0; n < 128; ++n) {
            ASSERT_TRUE(same(a << n, x << n)) << n;
            ASSERT_TRUE(same(a >> n, x >> n)) << n;
            ASSERT_TRUE(same(sa << n, x << n)) << n;
            ASSERT_TRUE(same(sa >> n, static_cast<Builtin>(sx >> n))) << n;
        }
        for (Unsigned b : values) {
            Builtin y = builtin(b);
            Signed sb{b};
            auto sy = static_cast<BuiltinSigned>(y);
            SCOPED_TRACE(shown(b));
            ASSERT_TRUE(same(a + b, x + y));
            ASSERT_TRUE(same(a - b, x - y));
            ASSERT_TRUE(same(a * b, x * y));
            ASSERT_TRUE(same(sa * sb, x * y));  // as bits: the built-in signed product overflows
            ASSERT_TRUE(same(a & b, x & y));
            ASSERT_TRUE(same(a | b, x | y));
            ASSERT_TRUE(same(a ^ b, x ^ y));
            ASSERT_EQ(a < b, x < y);
            ASSERT_EQ(a <= b, x <= y);
            ASSERT_EQ(a == b, x == y);
            ASSERT_EQ(sa < sb, sx < sy);
            ASSERT_EQ(sa >= sb, sx >= sy);
            if (y != 0) {
                ASSERT_TRUE(same(a / b, x / y));
                ASSERT_TRUE(same(a % b, x % y));
            }
        }
    }
}

// Conversions from the integers the program converts, with their signs.
TEST(Halves128, ConvertsIntegersAsTheCompilersTypeDoes)
{
    for (int64_t value : {int64_t{0}, int64_t{1}, int64_t{-1}, INT64_MIN, INT64_MAX, int64_t{-32768}}) {
        EXPECT_TRUE(same(Signed{value}, static_cast<Builtin>(BuiltinSigned{value}))) << value;
        EXPECT_TRUE(same(Unsigned{value}, static_cast<Builtin>(value))) << value;
        auto narrow = static_cast<int16_t>(value);
        EXPECT_TRUE(same(Signed{narrow}, static_cast<Builtin>(BuiltinSigned{narrow}))) << value;
        auto word = static_cast<uint16_t>(value);
        EXPECT_TRUE(same(Signed{word}, static_cast<Builtin>(BuiltinSigned{word}))) << value;
    }
}

#endif

}  // namespace
