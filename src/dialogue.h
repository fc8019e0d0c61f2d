// The conversation that fills the table: the header, the count, and the
// borders of each segment, each asked again until its answer is valid.
#pragma once

#include <cstdint>
#include <string_view>

#include "segments.h"

// A border answer cut at its first blank: the left text before it, the right
// text from it on (the blank included). Without a blank the left text is empty
// and the right text is the whole answer.
struct BorderTexts {
    std::string_view left;
    std::string_view right;
};

BorderTexts splitBorders(std::string_view answer);

// What a border answer comes to: its two borders and whether the segment is
// stored or which message refuses it. The borders mean something only when
// stored.
enum class AnswerCheck : uint8_t { stored, badFormat, badOrder };

struct BorderAnswer {
    Border left;
    Border right;
    AnswerCheck check;
};

// The whole work on one border answer short of storing it: the split, both
// conversions and the order of the borders. A pure function of the answer's
// bytes, so that it can be done ahead of the dialogue (workers.h).
BorderAnswer convertBorderAnswer(std::string_view answer);

// "Input left and right borders of the segment #<index> divided with a space -> ",
// then a flush.
void writeBorderPrompt(int32_t index);

// Holds the whole dialogue; on return segmentCount >= 1 and the table holds
// that many segments with left < right, in the order entered.
void readSegments();
