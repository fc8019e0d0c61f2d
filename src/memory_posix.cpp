// The memory calls on POSIX systems: the page size from sysconf, pages
// faulted in by the kernel's populating or by locking them.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "memory_system.h"

namespace {

size_t osPageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

bool osFaultInPages(char* begin, size_t size)
{
    // The kernel's populating keeps what is written already. Where it is
    // unknown, locking the pages in memory faults them in the same way.
#ifdef MADV_POPULATE_WRITE
    if (::madvise(begin, size, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;
#endif
    if (::mlock(begin, size) != 0) return false;
    ::munlock(begin, size);
    return true;
}

}  // namespace

constinit const MemorySystem osMemorySystem{osPageSize, osFaultInPages};
MemorySystem memorySystem = osMemorySystem;
