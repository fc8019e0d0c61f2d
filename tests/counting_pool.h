// The pool's calls of the rounds of answers finished ahead, counted: how
// many tasks of the jobs a dialogue posted were done by helpers, and, while
// the main thread leaves the tasks to the helpers, each task waited for
// until a helper has done it (or two seconds have passed, pool.h), so that a
// test sees on any machine whether the helpers do their work.
#pragma once

#include <vector>

#include "ahead.h"
#include "pool.h"

struct CountingPool {
    bool leaveToHelpers = true;
    int tasks = 0;      // done, of every job posted
    int byHelpers = 0;  // of them
    std::vector<bool> done;
};

inline CountingPool* countingPool = nullptr;
// Once a task was left to the helpers for seconds in vain, no later one is:
// helpers that do no work fail every test that counts them, in seconds.
inline bool helpersFailedToTakeATask = false;

inline void installCountingPool(CountingPool& counting)
{
    countingPool = &counting;
    aheadPool = AheadPool{
        [](const PoolJob& job) {
            countingPool->done.assign(job.tasks, false);
            postJob(job);
        },
        [](size_t task) {
            bool leave = countingPool->leaveToHelpers && !helpersFailedToTakeATask;
            TaskOutcome outcome = leave ? awaitHelperTask(task) : takeTask(task);
            if (leave && outcome == TaskOutcome::doneHere) helpersFailedToTakeATask = true;
            if (outcome != TaskOutcome::atHelper && !countingPool->done[task]) {
                countingPool->done[task] = true;
                ++countingPool->tasks;
                countingPool->byHelpers += outcome == TaskOutcome::doneByHelper;
            }
            return outcome;
        },
        settleJob,
    };
}

inline void removeCountingPool()
{
    aheadPool = AheadPool{postJob, takeTask, settleJob};
    countingPool = nullptr;
}
