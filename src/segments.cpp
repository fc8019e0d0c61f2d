/*
 * Holds the program's one segment table, setting pointer and count together on allocation and
 * clearing both on release.
 */
#include "segments.h"

#include <cstdlib>

#include "console.h"

Segment* segmentTable = nullptr;
int32_t segmentCount = 0;
bool unionIsSegment = false;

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
