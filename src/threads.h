// The helper threads' side of the operating system: starting and joining a
// thread, the processors the process may use, one lock with one condition.
// Each system has its own file of these (threads_posix.cpp,
// threads_windows.cpp); the pool's rules above them (pool.h) are the same
// everywhere. Pages faulted in ahead are memory_system.h's.
#pragma once

#include <cstddef>

// Helper threads are kept in numbered slots, 0 to maxHelperSlots - 1.
inline constexpr int maxHelperSlots = 32;

// The calls that tests replace, to refuse a thread at any start or to give
// the process another number of processors.
struct ThreadSystem {
    // How many processors this process may run on (its affinity mask where
    // the system has one, not the machine's count), at least 1.
    int (*processors)();
    // Starts entry(slot) on a new thread in the free slot, on a small stack
    // of the program's own; false when the thread or its stack cannot be had,
    // and then nothing is held.
    bool (*start)(int slot, void (*entry)(int slot));
    // Waits for the slot's thread to end and gives back its stack.
    void (*join)(int slot);
};

// The real operating system; tests may replace it while no helper runs.
extern ThreadSystem threadSystem;
extern const ThreadSystem osThreadSystem;

// The helpers' one lock and its one condition. sleepUntilWoken must be
// called with the lock held: it releases it while it waits and holds it again
// when it returns, which it may also do without a wake.
void lockHelpers();
void unlockHelpers();
void sleepUntilWoken();
void wakeSleepers();  // all of them; with the lock held

// Lets another thread have the processor.
void yieldProcessor();
