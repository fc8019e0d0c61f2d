// roundDecimalExactly, on the scan of a text, against strtold, the C
// library's correctly rounded conversion. The first two bytes are the
// written exponent (little-endian, signed: beyond the range both ways); the
// rest is the mantissa, a digit for every byte (digits as they are, any other
// byte its value modulo 10) but the first point, which stays. A run of one byte can be written in four
// (runs.h), so mantissas of up to 40,000 digits are reached.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "decimal_exact.h"
#include "decimal_scan.h"
#include "runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    auto exponent = static_cast<int16_t>(byte_order::loadLittle16(data));
    std::string written = fuzz_runs::expandRuns(data + 2, size - 2, 40'000);
    std::string mantissa;
    for (char c : written) {
        bool point = c == '.' && mantissa.find('.') == std::string::npos;
        mantissa += point || (c >= '0' && c <= '9') ? c : static_cast<char>('0' + static_cast<uint8_t>(c) % 10);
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
        unsigned char bytes[16] = {};  // the 80-bit format's ten, where it is long double
        std::memcpy(bytes, &value, sizeof value);
        std::memcpy(&expected.significand, bytes, 8);
        std::memcpy(&expected.exponent, bytes + 8, 2);
    }
    if (got != expected) std::abort();
    return 0;
}
