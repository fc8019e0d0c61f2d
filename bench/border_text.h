// The texts of borders as the benchmark writes them, from a value in
// thousandths: "-4821.375" (decimal); the nearest extended value printed with
// the 21 digits that read back exactly, "-4821.90200000000000003" (roundtrip);
// that value times 10^-25 with 9 digits, "-4.82190200e-22" (scientific).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string_view>

enum class BorderStyle { decimal, roundtrip, scientific };

// The style a layout name asks for, if it names one: "roundtrip" or "scientific".
inline bool borderStyleOf(std::string_view name, BorderStyle& style)
{
    if (name == "roundtrip") style = BorderStyle::roundtrip;
    if (name == "scientific") style = BorderStyle::scientific;
    return name == "roundtrip" || name == "scientific";
}

// Returns the length written into text (at least 48 bytes).
inline int writeBorder(char* text, size_t size, int64_t milli, BorderStyle style)
{
    long double value = static_cast<long double>(milli) / 1000;
    switch (style) {
    case BorderStyle::roundtrip: return std::snprintf(text, size, "%.21Lg", value);
    case BorderStyle::scientific: return std::snprintf(text, size, "%.8Le", value * 1e-25L);
    case BorderStyle::decimal: break;
    }
    int64_t magnitude = milli < 0 ? -milli : milli;
    return std::snprintf(text, size, "%s%" PRId64 ".%03" PRId64, milli < 0 ? "-" : "", magnitude / 1000,
                         magnitude % 1000);
}
