// The table's pages faulted in ahead of the records the dialogue stores in
// them, by the pool's companion thread (pool.h), so that the dialogue's
// stores find them ready; nothing of it changes a byte of the table.
#pragma once

#include <cstdint>

#include "segments.h"

// From when the table of count records is had, where there is a second
// processor and the table spans more than a few pages.
void startTablePages(Segment* table, int32_t count);

// The dialogue has stored this many records: the companion may run on to a
// lead beyond them.
void allowTablePages(int32_t stored);

// Ends the companion.
void stopTablePages();
