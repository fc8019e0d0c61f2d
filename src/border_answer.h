// What one border answer comes to: the split at its first blank, both
// conversions and the order of the two borders. A pure function of the
// answer's bytes, so that it gives the same whether it is worked out when the
// answer is asked for or ahead of that (ahead.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "border_order.h"
#include "number_text.h"
#include "segments.h"

// A border answer cut at its first blank: the left text before it, the right
// text from it on (the blank included). Without a blank the left text is empty
// and the right text is the whole answer.
struct BorderTexts {
    std::string_view left;
    std::string_view right;
};

inline BorderTexts splitBorders(std::string_view answer)
{
    size_t blank = answer.find(' ');
    if (blank == std::string_view::npos) return {{}, answer};
    return {answer.substr(0, blank), answer.substr(blank)};
}

// Whether the answer is valid, so that its segment is to be stored, or
// which message refuses it. The borders mean something only when it is valid.
enum class AnswerCheck : uint8_t { valid, badFormat, badOrder };

struct BorderAnswer {
    Border left;
    Border right;
    AnswerCheck check;
};

// Inlined where it is used, which keeps the borders in registers up to the
// store when the dialogue converts an answer at once.
[[gnu::always_inline]] inline BorderAnswer convertBorderAnswer(std::string_view answer)
{
    BorderTexts texts = splitBorders(answer);
    ParsedReal left = parseReal(texts.left);
    if (!left.ok) return {{}, {}, AnswerCheck::badFormat};
    ParsedReal right = parseReal(texts.right);
    if (!right.ok) return {{}, {}, AnswerCheck::badFormat};
    bool ascending = borderKey(left.signExponent, left.significand) < borderKey(right.signExponent, right.significand);
    return {makeBorder(left.signExponent, left.significand), makeBorder(right.signExponent, right.significand),
            ascending ? AnswerCheck::valid : AnswerCheck::badOrder};
}
