// 128-bit integers: uint128 for the products of 64-bit words and the
// significands of up to 38 digits, int128 for the keys that order borders.
//
// Where the compiler has a 128-bit type (g++ and clang on 64-bit targets)
// they are that type, so its code is what the compiler makes of it. Elsewhere
// (32-bit targets) they are Halves128, two 64-bit words with the operators the
// program uses, each computing what the built-in one does modulo 2^128.
// SEGMENTS_PORTABLE_INT128 chooses Halves128 where both exist, so that a
// 64-bit build can run everything with it; tests/uint128_test.cpp holds the
// two equal.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <utility>

template <bool Signed>
struct Halves128 {
    uint64_t low;
    uint64_t high;

    constexpr Halves128() : low(0), high(0) {}
    // Every integer converts as it does to the built-in type: sign-extended
    // when it is signed, whatever the signedness of the result.
    template <std::integral T>
    constexpr Halves128(T value) : low(static_cast<uint64_t>(value)), high(std::cmp_less(value, 0) ? ~uint64_t{0} : 0)
    {
    }
    constexpr explicit Halves128(Halves128<!Signed> other) : low(other.low), high(other.high) {}
    static constexpr Halves128 words(uint64_t low, uint64_t high)
    {
        Halves128 value;
        value.low = low;
        value.high = high;
        return value;
    }

    // Narrowing, as from the built-in type: the low bits. (No conversion to
    // bool: a test of a value is written as a comparison with 0.)
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr explicit operator T() const { return static_cast<T>(low); }

    friend constexpr bool operator==(Halves128 a, Halves128 b) { return a.low == b.low && a.high == b.high; }
    friend constexpr std::strong_ordering operator<=>(Halves128 a, Halves128 b)
    {
        if (a.high != b.high) {
            if constexpr (Signed) return static_cast<int64_t>(a.high) <=> static_cast<int64_t>(b.high);
            return a.high <=> b.high;
        }
        return a.low <=> b.low;
    }

    friend constexpr Halves128 operator+(Halves128 a, Halves128 b)
    {
        uint64_t low = a.low + b.low;
        return words(low, a.high + b.high + (low < a.low));
    }
    friend constexpr Halves128 operator-(Halves128 a, Halves128 b)
    {
        return words(a.low - b.low, a.high - b.high - (a.low < b.low));
    }
    friend constexpr Halves128 operator-(Halves128 a) { return Halves128{} - a; }
    friend constexpr Halves128 operator~(Halves128 a) { return words(~a.low, ~a.high); }
    friend constexpr Halves128 operator&(Halves128 a, Halves128 b) { return words(a.low & b.low, a.high & b.high); }
    friend constexpr Halves128 operator|(Halves128 a, Halves128 b) { return words(a.low | b.low, a.high | b.high); }
    friend constexpr Halves128 operator^(Halves128 a, Halves128 b) { return words(a.low ^ b.low, a.high ^ b.high); }

    // Shifts by 0 to 127 places, as the built-in ones are defined for; a
    // signed value shifts right arithmetically, as g++ and clang do.
    friend constexpr Halves128 operator<<(Halves128 a, int n)
    {
        if (n == 0) return a;
        if (n >= 64) return words(0, a.low << (n - 64));
        return words(a.low << n, a.high << n | a.low >> (64 - n));
    }
    friend constexpr Halves128 operator>>(Halves128 a, int n)
    {
        uint64_t fill = Signed && static_cast<int64_t>(a.high) < 0 ? ~uint64_t{0} : 0;
        if (n == 0) return a;
        if (n == 64) return words(a.high, fill);
        if (n > 64) return words(a.high >> (n - 64) | fill << (128 - n), fill);
        return words(a.low >> n | a.high << (64 - n), a.high >> n | fill << (64 - n));
    }

    friend constexpr Halves128 operator*(Halves128 a, Halves128 b)
    {
        Halves128 product = multiplyWords(a.low, b.low);
        product.high += a.low * b.high + a.high * b.low;
        return product;
    }

    constexpr Halves128& operator+=(Halves128 b) { return *this = *this + b; }
    constexpr Halves128& operator-=(Halves128 b) { return *this = *this - b; }
    constexpr Halves128& operator*=(Halves128 b) { return *this = *this * b; }
    constexpr Halves128& operator&=(Halves128 b) { return *this = *this & b; }
    constexpr Halves128& operator|=(Halves128 b) { return *this = *this | b; }
    constexpr Halves128& operator<<=(int n) { return *this = *this << n; }
    constexpr Halves128& operator>>=(int n) { return *this = *this >> n; }
    constexpr Halves128& operator++() { return *this = *this + 1; }

    // The full product of two words, from four products of 32-bit halves.
    static constexpr Halves128 multiplyWords(uint64_t a, uint64_t b)
    {
        uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
        uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);  // < 3 * 2^32
        return words((middle << 32) | (p00 & 0xFFFFFFFF), p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32));
    }
};

#if defined(__SIZEOF_INT128__) && !SEGMENTS_PORTABLE_INT128
__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;
#else
typedef Halves128<false> uint128;
typedef Halves128<true> int128;
#endif
