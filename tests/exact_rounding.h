// Whether a result is the correct rounding of D * 10^q, told with exact
// whole numbers and nothing of the program's conversion: the value must lie
// between the midpoints to the result's two neighbours, and on one of them
// only when the result is even. A check, not a conversion, so it needs no
// division: each side is made a whole number by moving the factors 2 and 5
// of 10^q across, then compared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "decimal_to_binary.h"  // RoundedDecimal, uint128
#include "uint128_division.h"

namespace exact_rounding {

using Whole = std::vector<uint32_t>;  // little-endian limbs, no zero limb on top

inline void trim(Whole& x)
{
    while (!x.empty() && x.back() == 0) x.pop_back();
}

inline void multiplyAdd(Whole& x, uint32_t factor, uint32_t addend)
{
    uint64_t carry = addend;
    for (uint32_t& limb : x) {
        carry += uint64_t{limb} * factor;
        limb = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0) x.push_back(static_cast<uint32_t>(carry));
    trim(x);
}

inline Whole wholeOf(uint128 value)
{
    Whole x;
    for (; value != 0; value >>= 32) x.push_back(static_cast<uint32_t>(value));
    return x;
}

// The number written by a run of decimal digits.
inline Whole wholeOfDigits(std::string_view digits)
{
    Whole x;
    for (char c : digits) multiplyAdd(x, 10, static_cast<uint32_t>(c - '0'));
    return x;
}

// 5^k, kept once made: a sweep asks for the same few thousand powers again
// and again.
inline const Whole& powerOfFive(int64_t k)
{
    static std::vector<Whole> powers{Whole{1}};
    while (static_cast<int64_t>(powers.size()) <= k) {
        Whole next = powers.back();
        multiplyAdd(next, 5, 0);
        powers.push_back(std::move(next));
    }
    return powers[static_cast<size_t>(k)];
}

inline Whole product(const Whole& x, const Whole& y)
{
    Whole result(x.size() + y.size(), 0);
    for (size_t i = 0; i < x.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            carry += uint64_t{x[i]} * y[j] + result[i + j];
            result[i + j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        result[i + y.size()] = static_cast<uint32_t>(carry);
    }
    trim(result);
    return result;
}

inline void shiftLeft(Whole& x, int64_t bits)
{
    if (x.empty() || bits == 0) return;
    x.insert(x.begin(), static_cast<size_t>(bits / 32), 0);
    multiplyAdd(x, uint32_t{1} << (bits % 32), 0);
}

inline int compare(const Whole& x, const Whole& y)
{
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    for (size_t k = x.size(); k-- > 0;) {
        if (x[k] != y[k]) return x[k] < y[k] ? -1 : 1;
    }
    return 0;
}

// The sign of D * 10^q - a * 2^t.
inline int compareWithBinary(const Whole& d, int64_t q, uint128 a, int64_t t)
{
    Whole left = q > 0 ? product(d, powerOfFive(q)) : d;
    Whole right = q < 0 ? product(wholeOf(a), powerOfFive(-q)) : wholeOf(a);
    // left * 2^q against right * 2^t.
    if (q > t) {
        shiftLeft(left, q - t);
    } else {
        shiftLeft(right, t - q);
    }
    return compare(left, right);
}

// Whether result is D * 10^q rounded to the nearest 80-bit extended value,
// ties to even, with overflow beyond the largest finite one.
inline bool roundsCorrectly(const Whole& d, int64_t q, const RoundedDecimal& result)
{
    constexpr int64_t leastUnit = -16445;
    constexpr uint64_t integerBit = uint64_t{1} << 63;
    // Overflow from the midpoint between the largest finite value and 2^16384 on.
    constexpr uint128 threshold = (uint128{1} << 65) - 1;  // times 2^16319
    if (d.empty()) return result == RoundedDecimal{Rounding::decided, 0, 0};
    // Far outside the range the answer is known without the powers: D is
    // below 10^(10 * limbs), and below 10^-4951 (under half the least
    // subnormal) a value rounds to 0; from 10^4933 on it overflows.
    if (q + 10 * static_cast<int64_t>(d.size()) <= -4951) return result == RoundedDecimal{Rounding::decided, 0, 0};
    if (q >= 4933) return result.outcome == Rounding::overflow;
    if (result.outcome == Rounding::overflow) return compareWithBinary(d, q, threshold, 16319) >= 0;
    if (result.outcome != Rounding::decided || result.exponent >= 0x7FFF) return false;
    uint64_t m = result.significand;
    if ((result.exponent == 0) != ((m & integerBit) == 0)) return false;  // not canonical
    int64_t unit = result.exponent == 0 ? leastUnit : result.exponent - 16383 - 63;
    bool even = (m & 1) == 0;
    int above = compareWithBinary(d, q, uint128{m} * 2 + 1, unit - 1);
    if (above > 0 || (above == 0 && !even)) return false;
    if (m == 0) return true;
    // The neighbour below is half a unit away at the foot of a normal binade.
    int below = result.exponent > 1 && m == integerBit ? compareWithBinary(d, q, uint128{m} * 4 - 1, unit - 2)
                                                       : compareWithBinary(d, q, uint128{m} * 2 - 1, unit - 1);
    return below > 0 || (below == 0 && even);
}

}  // namespace exact_rounding
