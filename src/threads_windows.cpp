// The helper threads on Windows: threads with small reserved stacks, a slim
// reader-writer lock held exclusively and a condition variable.
#include <windows.h>

#include <bit>

#include "threads.h"

namespace {

// Reserved, not committed: the system commits the pages as the stack grows.
constexpr SIZE_T helperStack = SIZE_T{256} << 10;

struct Slot {
    HANDLE thread = nullptr;
    void (*entry)(int) = nullptr;
};
Slot slots[maxHelperSlots];

SRWLOCK helpersLock = SRWLOCK_INIT;
CONDITION_VARIABLE helpersWake = CONDITION_VARIABLE_INIT;

DWORD WINAPI runSlot(LPVOID argument)
{
    Slot& slot = *static_cast<Slot*>(argument);
    slot.entry(static_cast<int>(&slot - slots));
    return 0;
}

int osProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return std::popcount(static_cast<unsigned long long>(process));
    }
    return 1;
}

bool osStart(int index, void (*entry)(int))
{
    Slot& slot = slots[index];
    slot.entry = entry;
    slot.thread = CreateThread(nullptr, helperStack, runSlot, &slot, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return slot.thread != nullptr;
}

void osJoin(int index)
{
    Slot& slot = slots[index];
    WaitForSingleObject(slot.thread, INFINITE);
    CloseHandle(slot.thread);
    slot.thread = nullptr;
}

}  // namespace

constinit const ThreadSystem osThreadSystem{osProcessors, osStart, osJoin};
ThreadSystem threadSystem = osThreadSystem;

void lockHelpers() { AcquireSRWLockExclusive(&helpersLock); }
void unlockHelpers() { ReleaseSRWLockExclusive(&helpersLock); }
void sleepUntilWoken() { SleepConditionVariableSRW(&helpersWake, &helpersLock, INFINITE, 0); }
void wakeSleepers() { WakeAllConditionVariable(&helpersWake); }

void yieldProcessor() { SwitchToThread(); }

size_t pageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Pages of the heap are not faulted in ahead here: they fault in as the
// records are stored.
bool faultInPages(char*, size_t) { return false; }
