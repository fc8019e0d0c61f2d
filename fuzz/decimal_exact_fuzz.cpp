// roundDecimalExactly, on the scan of a text, against strtold, the C
// library's correctly rounded conversion. The first two bytes are the written exponent (little-endian,
// signed: beyond the range both ways); the rest is the mantissa, a digit for
// every byte (digits as they are, any other byte its value modulo 10) but the
// first point, which stays.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal_exact.h"
#include "decimal_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    int16_t exponent = 0;
    std::memcpy(&exponent, data, 2);
    std::string mantissa;
    for (size_t at = 2; at < size; ++at) {
        char c = static_cast<char>(data[at]);
        bool point = c == '.' && mantissa.find('.') == std::string::npos;
        mantissa += point || (c >= '0' && c <= '9') ? c : static_cast<char>('0' + data[at] % 10);
    }
    std::string text = mantissa + "e" + std::to_string(exponent);
    DecimalText decimal = scanDecimal(text);
    if (!decimal.valid) std::abort();
    RoundedDecimal got = roundDecimalExactly(decimal);
    bool digits = mantissa.find_first_of("0123456789") != std::string::npos;
    long double value = digits ? std::strtold(text.c_str(), nullptr) : 0.0L;
    RoundedDecimal expected{Rounding::overflow, 0, 0};
    if (!std::isinf(value)) {
        expected = {Rounding::decided, 0, 0};
        std::memcpy(&expected.significand, &value, 8);
        std::memcpy(&expected.exponent, reinterpret_cast<const char*>(&value) + 8, 2);
    }
    if (got != expected) std::abort();
    return 0;
}
