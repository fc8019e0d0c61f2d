// Division of the 128-bit integers made of two words, which the program
// never divides: the tests' decimal digits of wide values need it. Where the
// compiler's own 128-bit type is uint128 this adds nothing.
#pragma once

#include "uint128.h"

// Unsigned division by shifts and subtractions; b != 0.
template <bool Signed>
constexpr void divideHalves(Halves128<Signed> a, Halves128<Signed> b, Halves128<Signed>& quotient,
                            Halves128<Signed>& remainder)
{
    Halves128<false> n{a}, d{b}, q, r;
    for (int bit = 127; bit >= 0; --bit) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r = r - d;
            q = q | Halves128<false>{1} << bit;
        }
    }
    quotient = Halves128<Signed>{q};
    remainder = Halves128<Signed>{r};
}

// Not templates, so that an integer operand converts as it does for the
// other operators.
#define SEGMENTS_HALVES_DIVISION(Type)           \
    constexpr Type operator/(Type a, Type b)     \
    {                                            \
        Type quotient, remainder;                \
        divideHalves(a, b, quotient, remainder); \
        return quotient;                         \
    }                                            \
    constexpr Type operator%(Type a, Type b)     \
    {                                            \
        Type quotient, remainder;                \
        divideHalves(a, b, quotient, remainder); \
        return remainder;                        \
    }                                            \
    constexpr Type& operator/=(Type& a, Type b) { return a = a / b; }
SEGMENTS_HALVES_DIVISION(Halves128<false>)
SEGMENTS_HALVES_DIVISION(Halves128<true>)
#undef SEGMENTS_HALVES_DIVISION
