// One generator for the random decimal texts "digits.digits eN" that the
// conversions are swept with, and the oracles a sweep can hold them to. A
// sweep is a list of shapes (how many digits, which exponents, how many
// texts), each drawn from its own fixed seed; a failing text is shown with
// the shape's seed and the round that drew it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "decimal_exact.h"
#include "decimal_scan.h"
#include "decimal_to_binary.h"
#include "exact_rounding.h"
#include "uint128_division.h"

namespace decimal_sweep {

struct Shape {
    uint64_t seed;
    int rounds;
    int leastDigits;
    int mostDigits;
    int64_t leastExponent;  // of the written exponent
    int64_t greatestExponent;
    bool leadingNonzero;  // the first digit 1 to 9
    bool signs;           // a minus sign on about one text in three
};

struct Sample {
    std::string digits;
    size_t point;  // digits before the point
    int64_t exponent;
    bool negative;

    std::string mantissa() const { return digits.substr(0, point) + "." + digits.substr(point); }
    // A text of the program's grammar (and of strtold's: a digit before the exponent).
    std::string text() const
    {
        std::string written = mantissa();
        if (written == ".") written = "0.";
        return (negative ? "-" : "") + written + "e" + std::to_string(exponent);
    }
    // D and q of the value D * 10^q.
    int64_t place() const { return exponent - static_cast<int64_t>(digits.size() - point); }
    // The digits as a whole number, for up to 38 of them.
    uint128 significand() const
    {
        uint128 w = 0;
        for (char c : digits) w = w * 10 + static_cast<uint64_t>(c - '0');
        return w;
    }
};

inline Sample draw(const Shape& shape, std::mt19937_64& random)
{
    Sample sample;
    int span = shape.mostDigits - shape.leastDigits + 1;
    int count = shape.leastDigits + static_cast<int>(random() % static_cast<unsigned>(span));
    for (int k = 0; k < count; ++k) {
        int digit =
            k == 0 && shape.leadingNonzero ? 1 + static_cast<int>(random() % 9) : static_cast<int>(random() % 10);
        sample.digits += static_cast<char>('0' + digit);
    }
    sample.point = random() % (sample.digits.size() + 1);
    auto range = static_cast<uint64_t>(shape.greatestExponent - shape.leastExponent + 1);
    sample.exponent = shape.leastExponent + static_cast<int64_t>(random() % range);
    sample.negative = shape.signs && random() % 3 == 0;
    return sample;
}

// Runs check(sample) on every text of every shape; check returns whether it
// agreed, and the sweep stops at the first text that did not.
template <class Check>
void sweep(std::initializer_list<Shape> shapes, Check check)
{
    for (const Shape& shape : shapes) {
        std::mt19937_64 random(shape.seed);
        for (int round = 0; round < shape.rounds; ++round) {
            Sample sample = draw(shape, random);
            if (!check(sample)) {
                ADD_FAILURE() << "seed " << shape.seed << ", round " << round << ": " << sample.text();
                return;
            }
        }
    }
}

// The oracles. Each takes the magnitude a conversion gave for a sample.

// strtold's correctly rounded value (with the GNU C library on x86).
inline RoundedDecimal byStrtold(const std::string& text)
{
    long double value = std::fabs(std::strtold(text.c_str(), nullptr));
    if (std::isinf(value)) return {Rounding::overflow, 0, 0};
    RoundedDecimal result{Rounding::decided, 0, 0};
    std::memcpy(&result.significand, &value, 8);
    std::memcpy(&result.exponent, reinterpret_cast<const char*>(&value) + 8, 2);
    return result;
}

inline bool agreesWithStrtold(const Sample& sample, const RoundedDecimal& got)
{
    return got == byStrtold(sample.text());
}

// The exact conversion, which decides every value, of the
// sample's digits and written exponent.
inline RoundedDecimal exactConversionOf(const Sample& sample)
{
    return roundDecimalExactly(scanDecimal(sample.mantissa() + "e" + std::to_string(sample.exponent)));
}

inline bool agreesWithExactConversion(const Sample& sample, const RoundedDecimal& got)
{
    return got == exactConversionOf(sample);
}

// Exact whole numbers, independent of the program's conversions.
inline bool agreesWithExactRationals(const Sample& sample, const RoundedDecimal& got)
{
    return exact_rounding::roundsCorrectly(exact_rounding::wholeOfDigits(sample.digits), sample.place(), got);
}

}  // namespace decimal_sweep
