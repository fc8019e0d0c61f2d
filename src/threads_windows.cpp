// The helper threads on Windows: threads with small reserved stacks, a slim
// reader-writer lock held exclusively and a condition variable.
#include <windows.h>

#include <algorithm>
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
    // A process held to one processor group (up to 64 processors, the case
    // unless it asks for more) has its affinity mask there; one whose threads
    // span groups has no mask (both come back 0), and may run on every active
    // processor of every group.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return std::popcount(static_cast<unsigned long long>(process));
    }
    USHORT groups = 0;
    if (!GetProcessGroupAffinity(GetCurrentProcess(), &groups, nullptr) && groups > 1) {
        DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        if (active > 0) return static_cast<int>(std::min<DWORD>(active, 1 << 16));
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
