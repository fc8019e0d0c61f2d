// The threads' seam against the real system (threads.h's osThreadSystem):
// a join returns only once the thread's function has returned, every slot
// can run at once, a helper's stack has room to spare, and the processors
// counted are those the affinity leaves.
#include "threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "affinity.h"
#include "deadline.h"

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
// program's deepest helper takes (a ThreadSanitizer build's some 130 KiB
// left aside): a helper stack of less than some 100 KiB faults here.
constexpr size_t taskStack = size_t{96} << 10;
std::atomic<unsigned> stackSum{0};

[[gnu::noinline]] void deepTask(int slot)
{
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
