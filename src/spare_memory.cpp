// The one holder of spare memory (spare_memory.h), and the allocation that
// has it given back before it fails.
#include "spare_memory.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void (*spareHolder)() = nullptr;

}  // namespace

void holdSpareMemory(void (*giveBack)())
{
#if defined(__GLIBC__)
    // An allocation that fails while there are threads makes the GNU C
    // library try again in a new arena, whose address space (a megabyte on a
    // 32-bit target) it never gives back: the realloc after the memory is
    // given back would then fail where it would have succeeded. The helpers
    // allocate nothing, so one arena serves the whole run.
    if (giveBack != nullptr) mallopt(M_ARENA_MAX, 1);
#endif
    spareHolder = giveBack;
}

void* reallocateNeeded(void* block, size_t size)
{
    void* grown = std::realloc(block, size);
    if (grown != nullptr || spareHolder == nullptr) return grown;
    void (*giveBack)() = spareHolder;
    spareHolder = nullptr;
    giveBack();
    return std::realloc(block, size);
}
