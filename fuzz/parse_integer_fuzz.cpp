// parseInteger against a separate recogniser: a regular expression for the
// grammar and plain arithmetic on the matched digits for the value.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "number_text.h"

namespace {

struct Expected {
    bool ok;
    int64_t value;
};

Expected reference(std::string text)
{
    text = text.substr(0, text.find('\0'));
    static const std::regex grammar("^ *([+-]?)(?:(\\$|[xX]|0[xX])([0-9A-Fa-f]+)|([0-9]+))$");
    std::smatch match;
    if (!std::regex_match(text, match, grammar)) return {false, 0};
    bool negative = match[1] == "-";
    bool hex = match[2].matched;
    std::string digits = hex ? match[3].str() : match[4].str();
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (hex) {
        if (digits.size() > 8) return {false, 0};
        uint32_t pattern = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        if (negative) pattern = ~pattern + 1;
        return {true, static_cast<int32_t>(pattern)};
    }
    if (digits.size() > 10) return {false, 0};
    int64_t value = std::stoll(digits) * (negative ? -1 : 1);
    if (value < INT32_MIN || value > INT32_MAX) return {false, 0};
    return {true, value};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ParsedInteger got = parseInteger(text);
    Expected expected = reference(text);
    if (got.ok != expected.ok || (got.ok && got.value != expected.value)) std::abort();
    return 0;
}
