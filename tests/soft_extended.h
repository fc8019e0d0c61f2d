// The 80-bit extended format in software, for the tests where long double
// cannot hold it (32-bit ARM, where it is double; 64-bit POWER, where it is
// double-double): values with the arithmetic the tests build keys with (sums,
// differences, products, quotients and scalings by powers of two, each
// correctly rounded to nearest, ties to even), their order and their bits.
// tests/soft_extended_test.cpp holds it to the 80-bit long double where there
// is one.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

#include "uint128.h"
#include "uint128_division.h"

struct SoftExtended {
    uint16_t signExponent = 0;  // the sign over the 15-bit biased exponent
    uint64_t significand = 0;   // with its explicit integer bit

    constexpr SoftExtended() = default;
    // Integers of up to 64 bits and doubles convert exactly.
    constexpr SoftExtended(int value) : SoftExtended(static_cast<long long>(value)) {}
    constexpr SoftExtended(long value) : SoftExtended(static_cast<long long>(value)) {}
    constexpr SoftExtended(long long value)
    {
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        *this = rounded(value < 0, magnitude, 0);
    }
    constexpr SoftExtended(unsigned value) : SoftExtended(static_cast<unsigned long long>(value)) {}
    constexpr SoftExtended(unsigned long value) : SoftExtended(static_cast<unsigned long long>(value)) {}
    constexpr SoftExtended(unsigned long long value) { *this = rounded(false, uint128{uint64_t{value}}, 0); }
    constexpr SoftExtended(double value)
    {
        auto bits = std::bit_cast<uint64_t>(value);
        bool negative = bits >> 63;
        int biased = static_cast<int>(bits >> 52 & 0x7FF);
        uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
        if (biased == 0x7FF) {  // infinite or not a number
            *this = bitsOf(negative, 0x7FFF, uint64_t{1} << 63 | fraction << 11);
        } else if (biased == 0) {
            *this = rounded(negative, fraction, -1074);
        } else {
            *this = rounded(negative, fraction | uint64_t{1} << 52, biased - 1075);
        }
    }

    // Where long double is double (32-bit ARM) or the 80-bit format (where
    // this is tested against it), exactly; double-double, rounded to nearest.
#if LDBL_MANT_DIG == 64
    SoftExtended(long double value)
    {
        unsigned char bytes[sizeof value] = {};
        std::memcpy(bytes, &value, sizeof bytes);
        std::memcpy(&significand, bytes, 8);
        signExponent = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    }
#elif LDBL_MANT_DIG == 53
    constexpr SoftExtended(long double value) : SoftExtended(static_cast<double>(value)) {}
#elif LDBL_MANT_DIG == 106
    // IBM's double-double (64-bit POWER): the sum of two doubles, rounded once.
    constexpr SoftExtended(long double value)
    {
        double high = static_cast<double>(value);
        double low = static_cast<double>(value - high);
        bool finite = high - high == 0;
        // A zero low part adds nothing, and would take the sign from -0.
        *this = !finite || low == 0 ? SoftExtended(high) : SoftExtended(high) + SoftExtended(low);
    }
#endif

    // The nearest double, near enough for messages.
    explicit operator double() const
    {
        double magnitude = isFinite() ? std::ldexp(static_cast<double>(significand), exponent()) : HUGE_VAL;
        return negative() ? -magnitude : magnitude;
    }

    static constexpr SoftExtended bitsOf(bool negative, int biased, uint64_t significand)
    {
        SoftExtended value;
        value.signExponent = static_cast<uint16_t>((negative ? 0x8000 : 0) | biased);
        value.significand = significand;
        return value;
    }

    constexpr bool negative() const { return signExponent >> 15; }
    constexpr int biased() const { return signExponent & 0x7FFF; }
    constexpr bool isZero() const { return biased() == 0 && significand == 0; }
    constexpr bool isFinite() const { return biased() != 0x7FFF; }
    // The value is significand * 2^exponent().
    constexpr int exponent() const { return (biased() == 0 ? 1 : biased()) - 16383 - 63; }
    // The magnitude of a finite canonical value as an integer that orders
    // like it: the biased exponent over the 63 bits below the integer bit.
    constexpr uint128 magnitudeRank() const
    {
        return uint128{static_cast<unsigned>(biased())} << 63 | (significand & ~(uint64_t{1} << 63));
    }
    static constexpr SoftExtended ofRank(bool negative, uint128 rank)
    {
        int biased = static_cast<int>(rank >> 63);
        uint64_t low = static_cast<uint64_t>(rank) & ~(uint64_t{1} << 63);
        return bitsOf(negative, biased, biased != 0 ? low | uint64_t{1} << 63 : low);
    }

    // m * 2^e, sign aside, rounded to nearest, ties to even; sticky says
    // that nonzero bits below m were left out.
    static constexpr SoftExtended rounded(bool negative, uint128 m, int e, bool sticky = false)
    {
        if (m == 0) return bitsOf(negative, 0, 0);
        int top = 127;
        while ((m >> top) == 0) --top;
        int biased = top + e + 16383;  // of the top bit, were the result normal
        // Bits of m below the result's unit: down to the 64 kept bits, or to
        // the least subnormal's unit.
        int dropped = biased >= 1 ? top - 63 : -16445 - e;
        uint128 kept = m;
        bool half = false;  // the bit below the unit
        if (dropped > 128) {
            kept = 0;
            sticky = true;
        } else if (dropped > 0) {
            uint128 rest = dropped == 128 ? m : m & ((uint128{1} << dropped) - 1);
            kept = dropped == 128 ? uint128{0} : m >> dropped;
            uint128 halfUnit = uint128{1} << (dropped - 1);
            half = rest >= halfUnit;
            sticky = sticky || (rest & (halfUnit - 1)) != 0;
        } else {
            kept = m << -dropped;  // a normal value of fewer than 64 bits
        }
        if (half && (sticky || (kept & 1) != 0)) kept = kept + 1;
        if (biased < 1) {  // subnormal, or the least normal after rounding up
            return bitsOf(negative, (kept >> 63) != 0 ? 1 : 0, static_cast<uint64_t>(kept));
        }
        if ((kept >> 64) != 0) {
            kept = kept >> 1;
            ++biased;
        }
        if (biased >= 0x7FFF) return bitsOf(negative, 0x7FFF, uint64_t{1} << 63);
        return bitsOf(negative, biased, static_cast<uint64_t>(kept));
    }

    friend constexpr SoftExtended operator-(SoftExtended a)
    {
        a.signExponent ^= 0x8000;
        return a;
    }

    friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b)
    {
        if (a.isZero() && b.isZero()) return bitsOf(a.negative() && b.negative(), 0, 0);
        if (b.isZero()) return a;
        if (a.isZero()) return b;
        if (a.magnitudeRank() < b.magnitudeRank()) std::swap(a, b);
        // Both with two spare bits above, aligned; what is shifted out of the
        // smaller is kept as a sticky lowest bit, which rounds as the lost bits would.
        int shift = a.exponent() - b.exponent();
        uint128 x = uint128{a.significand} << 62;
        uint128 y = uint128{b.significand} << 62;
        if (shift >= 128) {
            y = 1;
        } else if (shift > 0) {
            y = (y >> shift) | ((y & ((uint128{1} << shift) - 1)) != 0 ? 1 : 0);
        }
        if (a.negative() == b.negative()) return rounded(a.negative(), x + y, a.exponent() - 62);
        if (x == y) return SoftExtended{};
        return rounded(a.negative(), x - y, a.exponent() - 62);
    }
    friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return a + -b; }

    friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b)
    {
        bool negative = a.negative() != b.negative();
        return rounded(negative, uint128{a.significand} * b.significand, a.exponent() + b.exponent());
    }

    // b != 0.
    friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b)
    {
        bool negative = a.negative() != b.negative();
        if (a.isZero()) return bitsOf(negative, 0, 0);
        int leadA = std::countl_zero(a.significand), leadB = std::countl_zero(b.significand);
        uint64_t x = a.significand << leadA, y = b.significand << leadB;
        // x * 2^64 / y in [2^63, 2^65), then 64 more bits of the quotient.
        uint128 numerator = uint128{x} << 64;
        uint128 quotient = numerator / y;
        uint128 remainder = numerator % y;
        uint128 more = (remainder << 64) / y;
        bool sticky = (remainder << 64) % y != 0 || (more & 3) != 0;
        int e = a.exponent() - leadA - (b.exponent() - leadB) - 64 - 62;
        return rounded(negative, quotient << 62 | more >> 2, e, sticky);
    }

    constexpr SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
    constexpr SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
    constexpr SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
    constexpr SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

    // The order of finite values; -0 and +0 are equal.
    friend constexpr bool operator==(SoftExtended a, SoftExtended b)
    {
        return (a.isZero() && b.isZero()) || (a.signExponent == b.signExponent && a.significand == b.significand);
    }
    friend constexpr bool operator<(SoftExtended a, SoftExtended b)
    {
        if (a.isZero() && b.isZero()) return false;
        if (a.negative() != b.negative()) return a.negative();
        return a.negative() ? b.magnitudeRank() < a.magnitudeRank() : a.magnitudeRank() < b.magnitudeRank();
    }
    friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
    friend constexpr bool operator<=(SoftExtended a, SoftExtended b) { return !(b < a); }
    friend constexpr bool operator>=(SoftExtended a, SoftExtended b) { return !(a < b); }

    friend std::ostream& operator<<(std::ostream& out, SoftExtended value)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%s0x%016llxp%+d", value.negative() ? "-" : "",
                      static_cast<unsigned long long>(value.significand), value.exponent());
        return out << text;
    }
};

// value * 2^n, rounded as the format rounds.
constexpr SoftExtended scaled(SoftExtended value, int n)
{
    if (!value.isFinite()) return value;
    return SoftExtended::rounded(value.negative(), value.significand, value.exponent() + n);
}

// The value next to value toward toward.
constexpr SoftExtended nextSoft(SoftExtended value, SoftExtended toward)
{
    if (value == toward) return toward;
    if (value.isZero()) return SoftExtended::bitsOf(toward < value, 0, 1);
    bool up = (toward > value) == !value.negative();  // in magnitude
    return SoftExtended::ofRank(value.negative(), up ? value.magnitudeRank() + 1 : value.magnitudeRank() - 1);
}

// A hexadecimal floating literal, exactly: digits, a point perhaps, and a
// binary exponent.
consteval SoftExtended softHexLiteral(const char* text)
{
    auto digitValue = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    if (text[0] != '0' || (text[1] | 0x20) != 'x') throw "a hexadecimal literal";
    uint128 digits = 0;
    int exponent = 0;
    bool fraction = false;
    const char* at = text + 2;
    for (; (*at | 0x20) != 'p'; ++at) {
        if (*at == '.') {
            fraction = true;
        } else {
            digits = digits * 16 + digitValue(*at);
            exponent -= fraction ? 4 : 0;
        }
    }
    ++at;
    bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    int written = 0;
    for (; *at != '\0'; ++at) written = written * 10 + (*at - '0');
    return SoftExtended::rounded(false, digits, exponent + (negative ? -written : written));
}
