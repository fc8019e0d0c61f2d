// parseReal against slow references: the grammar by a regular expression,
// the value by strtold on the text rewritten into strtold's own grammar, and
// both by the definitions (the scan a byte at a time, the general
// conversion). Every accepted text must match the grammar and carry the same
// bits as strtold's correctly rounded value; every refused one must break the
// grammar or overflow.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "number_text.h"

namespace {

struct Expected {
    bool grammar;
    bool finite;
    long double value;
};

// The text with each run of digits cut to one digit and each run of blanks to
// one blank: the grammar takes it exactly when it takes the text, and it is
// short when it does. std::regex recurses once per character, so a long text
// would overflow the stack; it only ever sees this shape, and only when short.
std::string shapeOf(const std::string& text)
{
    std::string shape;
    for (char c : text) {
        char kind = c >= '0' && c <= '9' ? '0' : c;
        if ((kind == '0' || kind == ' ') && !shape.empty() && shape.back() == kind) continue;
        shape += kind;
    }
    return shape;
}

Expected reference(std::string text)
{
    text = text.substr(0, text.find('\0'));
    static const std::regex grammar("^ *([+-]?)(?=.)([0-9]*)(?:\\.([0-9]*))?(?:[eE][+-]?[0-9]+)?$");
    std::string shape = shapeOf(text);
    std::smatch match;
    if (shape.size() > 16 || !std::regex_match(shape, match, grammar)) return {false, false, 0};
    bool negative = match[1] == "-";
    if (match[2].length() + match[3].length() == 0) return {true, true, negative ? -0.0L : 0.0L};
    std::string rewritten = text.substr(text.find_first_not_of(' '));
    long double value = std::strtold(rewritten.c_str(), nullptr);
    return {true, std::isfinite(value), value};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ParsedReal got = parseReal(text);
    Expected expected = reference(text);
    if (got.ok != (expected.grammar && expected.finite)) std::abort();
    if (got.ok && std::memcmp(&got.value, &expected.value, 10) != 0) std::abort();
    ParsedReal defined = roundDecimalText(scanDecimalByBytes(text));
    if (got.ok != defined.ok || (got.ok && std::memcmp(&got.value, &defined.value, 10) != 0)) std::abort();
    return 0;
}
