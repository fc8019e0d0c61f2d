// parseReal against slow references: the grammar by a plain scan, the value
// by strtold on the text rewritten into strtold's own grammar, and both by the
// scan's definition (a byte at a time) and the last tier alone. Every
// accepted text must match the grammar and carry the same bits as strtold's
// correctly rounded value; every refused one must break the grammar or
// overflow. A run of one byte can be written in four (runs.h), so texts of up
// to 40,000 bytes are reached.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "decimal_scan.h"
#include "number_text.h"
#include "runs.h"

namespace {

struct Expected {
    bool grammar;
    bool finite;
    long double value;
};

size_t digitsFrom(std::string_view text, size_t from)
{
    size_t end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - from;
}

// The grammar: blanks, an optional sign, at least one more byte, then digits,
// optionally a point and digits, optionally e or E, a sign and at least one
// digit, and nothing after. A loop, not a regular expression, so that long
// texts cannot overflow the stack.
Expected reference(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) return {false, false, 0};
    std::string_view rewritten = text.substr(at);
    bool negative = text[at] == '-';
    if (text[at] == '+' || text[at] == '-') ++at;
    if (at == text.size()) return {false, false, 0};
    size_t whole = digitsFrom(text, at);
    at += whole;
    size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = digitsFrom(text, at + 1);
        at += 1 + fraction;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        size_t exponent = digitsFrom(text, at);
        if (exponent == 0) return {false, false, 0};
        at += exponent;
    }
    if (at != text.size()) return {false, false, 0};
    if (whole + fraction == 0) return {true, true, negative ? -0.0L : 0.0L};
    long double value = std::strtold(std::string(rewritten).c_str(), nullptr);
    return {true, std::isfinite(value), value};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text = fuzz_runs::expandRuns(data, size, 40'000);
    ParsedReal got = parseReal(text);
    Expected expected = reference(text);
    if (got.ok != (expected.grammar && expected.finite)) std::abort();
    Border border = borderOf(got);
    if (got.ok && std::memcmp(&border, &expected.value, 10) != 0) std::abort();
    ParsedReal lastTier = roundDecimalText(scanDecimalReference(text));
    if (got.ok != lastTier.ok ||
        (got.ok && (got.significand != lastTier.significand || got.signExponent != lastTier.signExponent))) {
        std::abort();
    }
    return 0;
}
