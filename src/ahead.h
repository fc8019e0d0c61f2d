// Work done ahead of the dialogue on the helper threads (pool.h), where
// there are any: the border answers already read are converted before they
// are asked for, and the table's pages are faulted in ahead of the records
// stored in them. Neither changes a byte the program writes: a border
// answer's result is convertBorderAnswer of that very answer, whoever
// computed it.
#pragma once

#include <cstdint>

#include "border_answer.h"
#include "segments.h"

// From when the table of count records is had: converters where there is a
// second processor and standard input is not a terminal (a person answers
// one line at a time), the page helper where there is a second processor.
void startAhead(Segment* table, int32_t count);

// The next answer, read from standard input, and what it comes to; stored
// is how many records the dialogue has stored so far.
BorderAnswer readBorderAnswer(int32_t stored);

// Ends the helpers and gives their memory back.
void stopAhead();

// For tests: how many border answers were read since startAhead, how many
// of them needed a read of standard input (or were not plain), and for how
// many a helper's result was used; and whether each answer waits for the
// helpers' result rather than being converted at once when they are not
// done (so that a test sees whether they do their work, on any machine).
struct AheadCounts {
    uint64_t answers;
    uint64_t read;
    uint64_t byHelpers;
};
AheadCounts aheadCounts();
void setAheadAwaitsHelpers(bool awaits);
