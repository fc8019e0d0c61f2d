// The helper threads: each task of a job runs once and nothing after its
// settle, fork-join items run once each, and with threads that cannot be
// started the pool has fewer helpers and every task still runs.
#include "pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "deadline.h"
#include "fake_threads.h"

namespace {

// Each task records how often it ran and leaves a value that only its own
// run can give; the job's context is what the rules allow a task to write.
struct Counted {
    std::vector<int> runs = std::vector<int>(maxJobTasks);
    std::vector<uint64_t> values = std::vector<uint64_t>(maxJobTasks);
    uint64_t salt = 0;
};

void countTask(void* context, size_t task)
{
    auto& counted = *static_cast<Counted*>(context);
    ++counted.runs[task];
    uint64_t value = counted.salt;
    for (int k = 0; k < 2000; ++k) value = value * 6364136223846793005u + task;  // some work, so that helpers overlap
    counted.values[task] = value;
}

uint64_t expectedValue(uint64_t salt, size_t task)
{
    uint64_t value = salt;
    for (int k = 0; k < 2000; ++k) value = value * 6364136223846793005u + task;
    return value;
}

// Jobs one after another, each taken in a random order by the main thread
// while the helpers take them in theirs; some are settled part way. A task
// runs at most once, a task whose result is taken ran exactly once with its
// own job's input, and after a settle nothing of the job runs: the context
// is written at once by the next job, which ThreadSanitizer and the counts
// would both catch.
TEST(Pool, EachTaskOfEachJobRunsOnceAndNothingAfterItsSettle)
{
    Watchdog watchdog("Pool.EachTaskOfEachJobRunsOnceAndNothingAfterItsSettle");
    for (int helpers : {0, 1, 4}) {
        FakeThreads fake;
        installFakeThreads(fake);
        EXPECT_EQ(startPool(helpers), helpers);
        std::mt19937 random(20270101u + helpers);
        Counted counted;
        int byHelpers = 0;
        for (int job = 0; job < 200; ++job) {
            std::fill(counted.runs.begin(), counted.runs.end(), 0);
            counted.salt = random();
            size_t tasks = 1 + random() % maxJobTasks;
            postJob({countTask, &counted, tasks});
            std::vector<size_t> order(tasks);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), random);
            size_t taken = job % 3 == 0 ? tasks / 2 : tasks;
            for (size_t n = 0; n < taken; ++n) {
                size_t k = order[n];
                TaskOutcome outcome;
                ASSERT_TRUE(waitUntil([&] { return (outcome = takeTask(k)) != TaskOutcome::atHelper; }))
                    << "a helper never finished task " << k << " of job " << job;
                byHelpers += outcome == TaskOutcome::doneByHelper;
                EXPECT_EQ(counted.runs[k], 1) << job << " " << k;
                EXPECT_EQ(counted.values[k], expectedValue(counted.salt, k)) << job << " " << k;
            }
            settleJob();
            for (size_t k = 0; k < tasks; ++k) EXPECT_LE(counted.runs[k], 1) << job << " " << k;
        }
        stopPool();
        if (helpers == 0) {
            EXPECT_EQ(byHelpers, 0);
        }
        removeFakeThreads();
    }
}

// A binary tree of ranges forked down to single leaves, on 0 to 8 helpers:
// every leaf is visited exactly once. With 50,000 leaves forked from one item
// the queue fills, and the items beyond it run where they are forked.
struct Tree {
    std::vector<int> visits;
};

void visitRange(void* context, ForkItem item)
{
    auto& tree = *static_cast<Tree*>(context);
    uint64_t lo = item.words[0];
    uint64_t hi = item.words[1];
    while (hi - lo > 1) {
        uint64_t middle = lo + (hi - lo) / 2;
        forkItem({{lo, middle}});
        lo = middle;
    }
    ++tree.visits[lo];
}

void fanOut(void* context, ForkItem item)
{
    auto& tree = *static_cast<Tree*>(context);
    if (item.words[1] == 0) {
        for (uint64_t leaf = 0; leaf < tree.visits.size(); ++leaf) forkItem({{leaf, 1}});
    } else {
        ++tree.visits[item.words[0]];
    }
}

TEST(Pool, ForkedItemsRunOnceEach)
{
    Watchdog watchdog("Pool.ForkedItemsRunOnceEach");
    for (int helpers : {0, 1, 3, 8}) {
        FakeThreads fake;
        installFakeThreads(fake);
        EXPECT_EQ(startPool(helpers), helpers);
        for (size_t leaves : {size_t{1}, size_t{2}, size_t{1000}, size_t{50000}}) {
            Tree tree{std::vector<int>(leaves)};
            runForked(visitRange, &tree, {{0, leaves}});
            EXPECT_EQ(std::count(tree.visits.begin(), tree.visits.end(), 1), static_cast<long>(leaves)) << leaves;
            Tree wide{std::vector<int>(leaves)};
            runForked(fanOut, &wide, {{0, 0}});
            EXPECT_EQ(std::count(wide.visits.begin(), wide.visits.end(), 1), static_cast<long>(leaves)) << leaves;
        }
        stopPool();
        removeFakeThreads();
    }
}

// Threads refused at the first start, at a later one, or at every one: the
// pool runs with those it has, and their work is still done.
TEST(Pool, ThreadsThatCannotBeStarted)
{
    Watchdog watchdog("Pool.ThreadsThatCannotBeStarted");
    struct Case {
        const char* name;
        std::function<bool(int)> refuse;
        int started;
    };
    const Case cases[] = {
        {"first", [](int call) { return call == 1; }, 0},
        {"third", [](int call) { return call == 3; }, 2},
        {"every", [](int) { return true; }, 0},
    };
    for (const Case& c : cases) {
        FakeThreads fake;
        fake.refuse = c.refuse;
        installFakeThreads(fake);
        EXPECT_EQ(startPool(4), c.started) << c.name;
        EXPECT_EQ(poolHelpers(), c.started) << c.name;
        Counted counted;
        counted.salt = 7;
        postJob({countTask, &counted, maxJobTasks});
        for (size_t k = 0; k < maxJobTasks; ++k) {
            ASSERT_TRUE(waitUntil([&] { return takeTask(k) != TaskOutcome::atHelper; }))
                << c.name << ": a helper never finished task " << k;
            EXPECT_EQ(counted.values[k], expectedValue(7, k)) << c.name;
        }
        settleJob();
        Tree tree{std::vector<int>(300)};
        runForked(visitRange, &tree, {{0, 300}});
        EXPECT_EQ(std::count(tree.visits.begin(), tree.visits.end(), 1), 300) << c.name;
        stopPool();
        removeFakeThreads();
    }
}

// A spread job posted last by a pool of two helpers, seen by
// the helpers of a larger pool started after it: each begins within the job
// wherever its slot would put it (a start past the job's end read task words
// that are not the job's, as the sanitizer build reports), and the next job
// runs as any other.
TEST(Pool, ASpreadJobSeenByALargerPool)
{
    Watchdog watchdog("Pool.ASpreadJobSeenByALargerPool");
    FakeThreads fake;
    installFakeThreads(fake);
    for (size_t tasks : {size_t{3}, maxJobTasks / 2, maxJobTasks}) {
        ASSERT_EQ(startPool(2), 2);
        Counted counted;
        counted.salt = 11;
        postJob({countTask, &counted, tasks, true});
        for (size_t k = 0; k < tasks; ++k) {
            ASSERT_TRUE(waitUntil([&] { return takeTask(k) != TaskOutcome::atHelper; }));
        }
        settleJob();
        stopPool();
        ASSERT_EQ(startPool(8), 8);
        // The new helpers look at the settled job while they find nothing else.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Counted next;
        next.salt = 13;
        postJob({countTask, &next, maxJobTasks, true});
        for (size_t k = 0; k < maxJobTasks; ++k) {
            ASSERT_TRUE(waitUntil([&] { return takeTask(k) != TaskOutcome::atHelper; }));
            EXPECT_EQ(next.values[k], expectedValue(13, k)) << tasks << " tasks before";
        }
        settleJob();
        stopPool();
        for (size_t k = 0; k < tasks; ++k) EXPECT_EQ(counted.runs[k], 1) << tasks << " tasks";
    }
    removeFakeThreads();
}

}  // namespace
