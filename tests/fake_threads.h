// The helper threads' system calls with faults planted: a number of
// processors of the test's choosing, and thread starts refused at chosen
// calls. Started threads are the system's own.
#pragma once

#include <functional>

#include "threads.h"

struct FakeThreads {
    int processors = 8;
    std::function<bool(int call)> refuse = [](int) { return false; };  // call counts from 1
    int calls = 0;
};

inline FakeThreads* fakeThreads = nullptr;

inline void installFakeThreads(FakeThreads& fake)
{
    fakeThreads = &fake;
    threadSystem = ThreadSystem{
        [] { return fakeThreads->processors; },
        [](int slot, void (*entry)(int)) {
            return !fakeThreads->refuse(++fakeThreads->calls) && osThreadSystem.start(slot, entry);
        },
        osThreadSystem.join,
    };
}

inline void removeFakeThreads()
{
    threadSystem = osThreadSystem;
    fakeThreads = nullptr;
}
