// The helper threads on POSIX systems: POSIX threads on stacks mapped by the
// program, the thread library's lock and condition.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "memory_system.h"
#include "threads.h"

namespace {

// The conversions and the sort need little stack, and a small one leaves
// the address space under a limit to the program's own memory. The stack is
// the program's own mapping, not one the thread library keeps for reuse once
// the thread has ended, so that stopping the helpers gives all of their
// address space back; a page below it is kept unmapped, so that an overflow
// faults.
constexpr size_t helperStack = size_t{256} << 10;

struct Slot {
    pthread_t thread;
    void* mapping = nullptr;
    void (*entry)(int) = nullptr;
};
Slot slots[maxHelperSlots];

// The thread library's own lock and condition: the C++ library's waits need
// a newer C++ runtime than the program otherwise does.
pthread_mutex_t helpersLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t helpersWake = PTHREAD_COND_INITIALIZER;

void* runSlot(void* argument)
{
    Slot& slot = *static_cast<Slot*>(argument);
    slot.entry(static_cast<int>(&slot - slots));
    return nullptr;
}

int osProcessors()
{
#if defined(__linux__)
    // The set is sized at run time: the kernel refuses one smaller than its
    // own (EINVAL), so it grows until it holds every processor the kernel
    // numbers, whatever the machine's size.
    for (int size = 1024; size <= (1 << 22); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) break;
        size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        int got = sched_getaffinity(0, bytes, set);
        int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        bool tooSmall = got != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (got == 0) return std::max(1, count);
        if (!tooSmall) break;
    }
#endif
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<int>(std::min<long>(online, 1 << 16)) : 1;
}

bool osStart(int index, void (*entry)(int))
{
    Slot& slot = slots[index];
    size_t guard = osMemorySystem.pageSize();
    void* mapping = ::mmap(nullptr, guard + helperStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    slot.entry = entry;
    pthread_attr_t attributes;
    bool started = ::mprotect(mapping, guard, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, helperStack) == 0 &&
                  pthread_create(&slot.thread, &attributes, runSlot, &slot) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::munmap(mapping, guard + helperStack);
        return false;
    }
    slot.mapping = mapping;
    return true;
}

void osJoin(int index)
{
    Slot& slot = slots[index];
    pthread_join(slot.thread, nullptr);
    ::munmap(slot.mapping, osMemorySystem.pageSize() + helperStack);
    slot.mapping = nullptr;
}

}  // namespace

constinit const ThreadSystem osThreadSystem{osProcessors, osStart, osJoin};
ThreadSystem threadSystem = osThreadSystem;

void lockHelpers() { pthread_mutex_lock(&helpersLock); }
void unlockHelpers() { pthread_mutex_unlock(&helpersLock); }
void sleepUntilWoken() { pthread_cond_wait(&helpersWake, &helpersLock); }
void wakeSleepers() { pthread_cond_broadcast(&helpersWake); }

void yieldProcessor() { sched_yield(); }
