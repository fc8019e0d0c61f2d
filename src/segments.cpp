#include "segments.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "console.h"

Segment* segmentTable = nullptr;
int32_t segmentCount = 0;
bool unionIsSegment = false;

namespace {

// A large table comes from its own fresh mapping, zero until touched. Filling
// it in 4 KiB pages takes a fault per page, which at millions of segments is
// most of the run's system time; in 2 MiB pages a fault clears 512 pages at
// once. The advice covers the whole 2 MiB units inside the table (only those
// can be huge) and is a hint: where it is refused the table works as before.
void adviseLargePages([[maybe_unused]] void* table, [[maybe_unused]] size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t unit = uintptr_t{1} << 21;
    uintptr_t start = (reinterpret_cast<uintptr_t>(table) + unit - 1) & ~(unit - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(table) + size) & ~(unit - 1);
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace

void sizeSegments(int32_t count)
{
    if (count > maxSegmentCount) runtimeError(201, placeTableTooLarge);
    size_t size = static_cast<size_t>(count) * sizeof(Segment);
    auto* table = static_cast<Segment*>(std::calloc(static_cast<size_t>(count), sizeof(Segment)));
    if (table == nullptr) runtimeError(203, placeTableMemory);
    adviseLargePages(table, size);
    segmentTable = table;
    segmentCount = count;
}

void releaseSegments()
{
    std::free(segmentTable);
    segmentTable = nullptr;
    segmentCount = 0;
}
