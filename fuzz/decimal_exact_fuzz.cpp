// roundDecimalExactly against strtold, the C library's correctly rounded
// conversion. The first two bytes are the written exponent (little-endian,
// signed: beyond the range both ways); the rest is the mantissa, a digit for
// every byte (digits as they are, any other byte its value modulo 10) but the
// first point, which stays.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "decimal_exact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    auto exponent = static_cast<int16_t>(byte_order::loadLittle16(data));
    std::string mantissa;
    for (size_t at = 2; at < size; ++at) {
        char c = static_cast<char>(data[at]);
        bool point = c == '.' && mantissa.find('.') == std::string::npos;
        mantissa += point || (c >= '0' && c <= '9') ? c : static_cast<char>('0' + data[at] % 10);
    }
    RoundedDecimal got = roundDecimalExactly(mantissa, exponent);
    bool digits = mantissa.find_first_of("0123456789") != std::string::npos;
    std::string text = mantissa + "e" + std::to_string(exponent);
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
