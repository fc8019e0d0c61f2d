// The threads' seam against the real system (threads.h's osThreadSystem):
// a join returns only once the thread's function has returned, every slot
// can run at once, a helper's stack has room to spare, and the processors
// counted are those the affinity leaves.
#include "threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "affinity.h"
#include "deadline.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <pthread.h>
#endif

namespace {

// Static: a thread that a broken join left running still finds them.
std::atomic<int> running{0};
std::atomic<bool> allRan{true};
std::atomic<bool> returned[maxHelperSlots];
std::atomic<int> ranAs[maxHelperSlots];

// Waits until every slot's thread runs, so that all of them are alive at
// once; then, some time after the join was called, says it returns.
void slowEntry(int slot)
{
    ranAs[slot].store(slot);
    running.fetch_add(1);
    if (!waitUntil([] { return running.load() == maxHelperSlots; })) allRan.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    returned[slot].store(true);
}

TEST(OsThreads, EverySlotRunsAtOnceAndEachJoinWaitsForItsThread)
{
    Watchdog watchdog("OsThreads.EverySlotRunsAtOnceAndEachJoinWaitsForItsThread");
    for (int round = 0; round < 2; ++round) {  // the slots again, once their threads are joined
        running.store(0);
        allRan.store(true);
        for (int slot = 0; slot < maxHelperSlots; ++slot) {
            returned[slot].store(false);
            ranAs[slot].store(-1);
        }
        for (int slot = 0; slot < maxHelperSlots; ++slot) {
            ASSERT_TRUE(osThreadSystem.start(slot, slowEntry)) << "slot " << slot << ", round " << round;
        }
        for (int slot = 0; slot < maxHelperSlots; ++slot) {
            osThreadSystem.join(slot);
            EXPECT_TRUE(returned[slot].load()) << "the join of slot " << slot << " returned before its thread did";
            EXPECT_EQ(ranAs[slot].load(), slot);
        }
        EXPECT_TRUE(allRan.load()) << "not every slot's thread ran at once, round " << round;
    }
}

// A task with 96 KiB of its own on the stack, more than twice what the
// program's deepest helper takes: a helper stack of less than some 100 KiB
// faults here. The stack the thread has, read back from the system, must hold
// what a helper needs under ThreadSanitizer (some 134 KiB) with room. Under
// wine every thread has a megabyte whatever it asks for, so a small stack
// asked for cannot show there.
constexpr size_t taskStack = size_t{96} << 10;
constexpr size_t neededStack = size_t{160} << 10;
std::atomic<unsigned> stackSum{0};
std::atomic<size_t> stackHad{0};

size_t threadStackSize()
{
#if defined(_WIN32)
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<size_t>(high - low);
#elif defined(__linux__)
    pthread_attr_t attributes;
    size_t size = 0;
    void* base = nullptr;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    return size;
#else
    return neededStack;
#endif
}

[[gnu::noinline]] void deepTask(int slot)
{
    stackHad.store(threadStackSize());
    volatile unsigned char frame[taskStack];
    for (size_t at = 0; at < taskStack; at += 64) frame[at] = static_cast<unsigned char>(at / 64 + slot);
    unsigned sum = 0;
    for (size_t at = 0; at < taskStack; at += 64) sum += frame[at];
    stackSum.store(sum);
}

TEST(OsThreads, AHelperStackHoldsADeepTask)
{
    Watchdog watchdog("OsThreads.AHelperStackHoldsADeepTask");
    unsigned expected = 0;
    for (size_t at = 0; at < taskStack; at += 64) expected += static_cast<unsigned char>(at / 64 + 3);
    ASSERT_TRUE(osThreadSystem.start(3, deepTask));
    osThreadSystem.join(3);
    EXPECT_EQ(stackSum.load(), expected);
    EXPECT_GE(stackHad.load(), neededStack) << "bytes of stack a helper has";
    std::printf("a helper's stack: %zu KiB\n", stackHad.load() >> 10);
}

// Held to one, two and three processors, the count is that; held to none
// fewer, it is what the test had.
TEST(OsThreads, ProcessorsAreThoseTheAffinityLeaves)
{
    ProcessorHold hold;
    int held = 0;
    std::string why;
    for (int count = 1; count <= 3; ++count) {
        if (!hold.holdTo(count, why)) break;
        EXPECT_EQ(osThreadSystem.processors(), count);
        ++held;
    }
    if (held == 0) GTEST_SKIP() << why;
    std::printf("held to 1 to %d processors of %d\n", held, hold.had());
}

}  // namespace
