// The memory calls on Windows: the page size from the system's information;
// pages are not faulted in ahead.
#include <windows.h>

#include "memory_system.h"

namespace {

size_t osPageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Pages of the heap are not faulted in ahead here: they fault in as the
// records are stored.
bool osFaultInPages(char*, size_t) { return false; }

}  // namespace

constinit const MemorySystem osMemorySystem{osPageSize, osFaultInPages};
MemorySystem memorySystem = osMemorySystem;
