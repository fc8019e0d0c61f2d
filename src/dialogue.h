// The conversation that fills the table: the header, the count, and the
// borders of each segment, each asked again until its answer is valid.
#pragma once

#include <cstdint>
#include <string_view>

#include "segments.h"

// "Input left and right borders of the segment #<index> divided with a space -> ",
// then a flush.
void writeBorderPrompt(int32_t index);

// Holds the whole dialogue; on return segmentCount >= 1 and the table holds
// that many segments with left < right, in the order entered.
void readSegments();
