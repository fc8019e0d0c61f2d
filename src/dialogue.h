// The conversation that fills the table: the header, the count, and the
// borders of each segment, each asked again until its answer is valid.
#pragma once

#include <cstdint>
#include <string_view>

// A border answer cut at its first blank: the left text before it, the right
// text from it on (the blank included). Without a blank the left text is empty
// and the right text is the whole answer.
struct BorderTexts {
    std::string_view left;
    std::string_view right;
};

BorderTexts splitBorders(std::string_view answer);

// "Input left and right borders of the segment #<index> divided with a space -> ",
// then a flush.
void writeBorderPrompt(int32_t index);

// Holds the whole dialogue; on return segmentCount >= 1 and the table holds
// that many segments with left < right, in the order entered.
void readSegments();
