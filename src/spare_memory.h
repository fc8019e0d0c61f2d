// Memory held only to go faster (the helper threads' stacks and results) is
// given back when memory that the run needs cannot be had, so that a run
// completes wherever it would without it.
#pragma once

#include <cstddef>

// The one holder's way of giving its memory back (null: none is held). It
// is called at most once for each time it is set.
void holdSpareMemory(void (*giveBack)());

// std::realloc; when that fails and spare memory is held, the memory is
// given back and the realloc tried once more. Null when it still fails.
void* reallocateNeeded(void* block, size_t size);
