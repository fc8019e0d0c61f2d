// The table and the program-wide state: the table made once, with errors
// 201 and 203, and freed at the end.
#include "segments.h"

#include <cstdlib>

#include "console.h"
#include "sizes.h"

Segment* segmentTable = nullptr;
int32_t segmentCount = 0;
bool unionIsSegment = false;

// The table's size in bytes fits in a block wherever size_t has 32 bits or
// more, so the count limit alone refuses a size that would overflow; a table
// under it that the address space cannot hold is refused by the allocator.
static_assert(maxSegmentCount <= largestBlock / sizeof(Segment), "the largest table's size fits in a block");

void sizeSegments(int32_t count)
{
    if (count > maxSegmentCount) runtimeError(201, placeTableTooLarge);
    auto* table = static_cast<Segment*>(std::calloc(static_cast<size_t>(count), sizeof(Segment)));
    if (table == nullptr) runtimeError(203, placeTableMemory);
    segmentTable = table;
    segmentCount = count;
}

void releaseSegments()
{
    std::free(segmentTable);
    // With the pointer null, a repeated release is harmless, as free ignores null.
    segmentTable = nullptr;
    segmentCount = 0;
}
