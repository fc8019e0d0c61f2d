// The one holder of spare memory (spare_memory.h), and the allocation that
// has it given back before it fails.
#include "spare_memory.h"

#include <cstdlib>

namespace {

void (*spareHolder)() = nullptr;

}  // namespace

void holdSpareMemory(void (*giveBack)()) { spareHolder = giveBack; }

void* reallocateNeeded(void* block, size_t size)
{
    void* grown = std::realloc(block, size);
    if (grown != nullptr || spareHolder == nullptr) return grown;
    void (*giveBack)() = spareHolder;
    spareHolder = nullptr;
    giveBack();
    return std::realloc(block, size);
}
