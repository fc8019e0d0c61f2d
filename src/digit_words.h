// Digits eight bytes at a time: which of eight bytes are digits, and the
// number the digits write, in a few multiplications on a 64-bit word. The
// bytes are as byte_order::loadLittle64 gives them: the one at the lowest
// address in the low byte.
#pragma once

#include <bit>
#include <cstdint>

#include "byte_order.h"

namespace digit_words {

// Bit 7 of each of the eight bytes that is not a digit. A byte is a digit
// when, xored with '0', it is below 10; adding 0x76 to its low seven bits
// sets bit 7 exactly when that is 10 or more, with no carry into the next
// byte, and bit 7 of the xored byte itself catches the bytes from 0x80 on.
[[gnu::always_inline]] inline uint64_t notDigits(uint64_t bytes)
{
    uint64_t values = bytes ^ 0x3030303030303030u;
    return (((values & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
}

// How many of the eight bytes, from the first, are digits.
[[gnu::always_inline]] inline int leadingDigits(uint64_t bytes)
{
    return std::countr_zero(notDigits(bytes)) >> 3;  // 8 when there are none
}

// The number eight digit values write, the first in the low byte (zeros
// where the number has fewer digits): pairs, fours and the eight in three
// multiplications.
[[gnu::always_inline]] inline uint64_t highDigitsValue(uint64_t values)
{
    values = values * 10 + (values >> 8);
    // clang-format off
    values = (((values & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
              (((values >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >> 32;
    // clang-format on
    return static_cast<uint32_t>(values);
}

// The number the first `count` bytes write (0..8 of them, all digits),
// shifted up so that the bytes before them read as leading zeros.
[[gnu::always_inline]] inline uint64_t digitsValue(uint64_t bytes, int count)
{
    int shift = 32 - 4 * count;  // twice: 64 - 8 * count in all, 64 for none
    return highDigitsValue(((bytes ^ 0x3030303030303030u) << shift) << shift);
}

// The number the last `count` bytes write (0..8 of them, all digits): they
// are where digitsValue shifts its digits to, so they are only masked.
[[gnu::always_inline]] inline uint64_t lastDigitsValue(uint64_t bytes, int count)
{
    int shift = 32 - 4 * count;
    return highDigitsValue((bytes ^ 0x3030303030303030u) & ((~uint64_t{0} << shift) << shift));
}

}  // namespace digit_words
