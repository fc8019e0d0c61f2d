// Work done ahead of the dialogue on the helper threads (pool.h), where
// there are any: the border answers already read are finished in chunks —
// converted, and then, once the index of each chunk's first answer is known,
// given the very bytes the dialogue would write after each of them and stored
// in the table — and the table's pages are faulted in ahead of the records
// stored in them. Nothing of it changes a byte the program writes: an
// answer's result is convertBorderAnswer of that very answer, and the bytes
// after it are the dialogue's own, whoever made them.
#pragma once

#include <cstdint>

#include "border_answer.h"
#include "pool.h"
#include "segments.h"

// The answers at hand are finished in chunks of this many bytes of input,
// as many chunks as a block of input holds (console.h) in a round: a round
// costs the helpers a start and an end whatever its size.
inline constexpr size_t aheadChunkBytes = size_t{16} << 10;

// From when the table of count records is had: answers finished ahead where
// there is a second processor and neither standard input nor standard output
// is a terminal (a person answers one line at a time, and each prompt is to
// be written as it is made); the pages faulted in where there is a second
// processor.
void startAhead(Segment* table, int32_t count);

// The dialogue has written the prompt for the record stored is to fill. The
// answers at hand from the next one on, as many as can be finished at once:
// for each, what the dialogue writes after it (its message, then the next
// prompt unless the table is full) is written, and its segment stored.
// True when it took any; stored is then the count of records stored.
bool finishAhead(int32_t& stored);

// The next answer, read from standard input, and what it comes to; stored
// is how many records the dialogue has stored so far.
BorderAnswer readBorderAnswer(int32_t stored);

// Ends the work ahead and gives its memory back; the helpers stay for the
// sort.
void stopAhead();

// The pool's calls that the rounds make (pool.h), so that a test can see
// who did a round's work and have the main thread leave it to the helpers;
// the pool's own unless a test replaces them while no round is open.
struct AheadPool {
    void (*post)(const PoolJob& job);
    TaskOutcome (*take)(size_t task);
    void (*settle)();
};
extern AheadPool aheadPool;
