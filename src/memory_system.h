// The memory side of the operating system that the helpers use: the size of
// a page, and faulting in pages ahead of their first write. Each system has
// its own file of these (memory_posix.cpp, memory_windows.cpp).
#pragma once

#include <cstddef>

// The calls that tests replace, to see which pages are made ready and when.
struct MemorySystem {
    // The size of a page of memory.
    size_t (*pageSize)();
    // Faults in the whole pages of [begin, begin + size) for writing, keeping
    // what they hold; false when the system cannot, and then the pages fault
    // in as they are first written.
    bool (*faultInPages)(char* begin, size_t size);
};

// The real operating system; tests may replace it while no helper runs.
extern MemorySystem memorySystem;
extern const MemorySystem osMemorySystem;
