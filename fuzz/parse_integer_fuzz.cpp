// parseInteger against a separate recogniser: a plain scan for the grammar
// and plain arithmetic on the matched digits for the value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "number_text.h"

namespace {

struct Expected {
    bool ok;
    int64_t value;
};

size_t countWhile(std::string_view text, size_t from, bool (*in)(char))
{
    size_t end = from;
    while (end < text.size() && in(text[end])) ++end;
    return end - from;
}

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The grammar: blanks, an optional sign, then decimal digits or a prefix
// ($, x, X, 0x, 0X) and hexadecimal digits, and nothing after. A loop, not a
// regular expression, so that long texts cannot overflow the stack.
Expected reference(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    size_t at = countWhile(text, 0, [](char c) { return c == ' '; });
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::string_view rest = text.substr(at);
    size_t prefix = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) prefix = 1;
    if (rest.starts_with("0x") || rest.starts_with("0X")) prefix = 2;
    bool hex = prefix > 0;
    std::string digits(rest.substr(prefix));
    if (digits.empty() || countWhile(digits, 0, hex ? isHex : isDecimal) != digits.size()) return {false, 0};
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
