// The helper threads' system calls with faults planted: a number of
// processors of the test's choosing, thread starts refused at chosen calls
// and counted, and helpers held back from their work until they are joined.
// Started threads are the system's own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "threads.h"

struct FakeThreads {
    int processors = 8;
    std::function<bool(int call)> refuse = [](int) { return false; };  // call counts from 1
    int calls = 0;
    int started = 0;
    // Each thread started waits before it runs the helper's code until it is
    // joined: the main thread then does every task of a job itself, in the
    // order it asks for them.
    bool heldBack = false;
};

inline FakeThreads* fakeThreads = nullptr;
inline void (*heldEntries[maxHelperSlots])(int);
inline std::atomic<bool> heldReleased[maxHelperSlots];

inline void runWhenReleased(int slot)
{
    while (!heldReleased[slot].load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    heldEntries[slot](slot);
}

inline void installFakeThreads(FakeThreads& fake)
{
    fakeThreads = &fake;
    threadSystem = ThreadSystem{
        [] { return fakeThreads->processors; },
        [](int slot, void (*entry)(int)) {
            if (fakeThreads->refuse(++fakeThreads->calls)) return false;
            bool started;
            if (fakeThreads->heldBack) {
                heldEntries[slot] = entry;
                heldReleased[slot].store(false);
                started = osThreadSystem.start(slot, runWhenReleased);
            } else {
                started = osThreadSystem.start(slot, entry);
            }
            fakeThreads->started += started;
            return started;
        },
        [](int slot) {
            heldReleased[slot].store(true);
            osThreadSystem.join(slot);
        },
    };
}

inline void removeFakeThreads()
{
    threadSystem = osThreadSystem;
    fakeThreads = nullptr;
}
