// The program's helper threads, the only threads it has besides its own:
// workers that convert the border answers already read, ahead of the
// dialogue, and a helper that faults the table's pages in ahead of the
// records stored in them.
//
// Rules they keep: the main thread writes every byte of output, in order,
// reads every byte of input, makes every check and raises every error; what
// a worker computes is a pure function of an answer's bytes, used only for
// the very answer the console hands out. A helper that cannot be had (no
// second processor, a thread that cannot be started, memory that cannot be
// had) leaves its work to the main thread and is never an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "console.h"
#include "dialogue.h"
#include "segments.h"

// How many processors this process may run on (its affinity mask, not the
// machine's count), at least 1.
int usableProcessors();

// Starts the helpers once the table of count records is had: the page helper
// where there is a second processor, and there, when standard input is not a
// terminal, up to 4 workers.
void startHelpers(Segment* table, int32_t count);

// Waits for the helpers to end and frees what they hold; nothing below does
// anything more until startHelpers.
void stopHelpers();

// Hands the complete lines among the bytes read and not yet taken to the
// workers, and lets the page helper run on to a window past the stored
// records, of which there are stored. The bytes must stay as they are until
// settleWorkers.
void convertAhead(UnreadInput unread, int32_t stored);

// Returns once no worker reads the bytes last handed over; before any read
// that may move or overwrite them.
void settleWorkers();

// A worker's result when a worker has already converted this very answer,
// or else null, and the answer is converted where it is needed; never
// waited for. It stays until the next call or the next read.
const BorderAnswer* workedBorderAnswer(std::string_view answer);
