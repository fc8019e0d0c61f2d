// The program's helper threads, in one place: a pool of helpers that take
// the tasks of a job the main thread posts (the conversion of answers read
// ahead), the items of a fork-join run (the sort), and one companion that
// lasts as long as its work (the table's pages faulted in ahead).
//
// Rules every user keeps:
// - The main thread alone starts and stops helpers, posts and settles jobs
//   and runs fork-join work; it also writes every byte of output, reads
//   every byte of input, makes every check and raises every error.
// - A task, an item or the companion writes only memory its context gives
//   it, and what a task writes is read only once takeTask says it is done.
// - What a job's context points to stays unchanged from postJob until
//   settleJob returns, but for what its tasks write; after that nothing of
//   the job runs.
// - A helper that cannot be had (one processor, a thread or stack that
//   cannot be started) leaves its work to the main thread. That is never an
//   error, and nothing the program writes depends on how many helpers ran.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threads.h"

// How many processors this process may run on, at least 1.
int usableProcessors();

// Starts up to count helpers (fewer where they cannot be had, at most
// maxPoolHelpers); how many run. Where helpers run already, none is started:
// the pool started for one stage of the run serves the next.
// The helpers take the slots of threads.h from the first; the last one is
// the companion's.
inline constexpr int maxPoolHelpers = maxHelperSlots - 1;
int startPool(int count);
int poolHelpers();

// Ends the helpers and the companion and gives back what they hold. Any job
// is settled first.
void stopPool();

// A job of tasks 0 to tasks - 1, each run once, by a helper or by the main
// thread, whichever takes it first: run(context, task).
inline constexpr size_t maxJobTasks = 64;
struct PoolJob {
    void (*run)(void* context, size_t task);
    void* context;
    size_t tasks;  // at most maxJobTasks
    // Each helper looks first at a task of its own, the k-th (from 0) at
    // task (k + 1) * tasks / (helpers + 1), and on from there; the main
    // thread's are those from 0. Otherwise every helper looks from task 0.
    bool spread = false;
};

// Hands the job to the helpers; the previous one must be settled.
void postJob(const PoolJob& job);

enum class TaskOutcome : uint8_t { doneByHelper, doneHere, atHelper };

// Where task stands: done by a helper; done here, now, when no one had
// taken it (or earlier); or a helper is still at it, which is not waited for.
TaskOutcome takeTask(size_t task);

// As takeTask, but a task no one has taken yet is left to the helpers and
// waited for, up to two seconds before it is run here after all: for tests
// that count the helpers' work.
TaskOutcome awaitHelperTask(size_t task);

// Returns once no helper is at a task of the job and none will start one;
// the tasks no one took are not run. Nothing is posted after it until
// postJob.
void settleJob();

// Fork-join: run(context, first) and every item forked from inside a run,
// on this thread and the helpers, in any order and on any thread; returns
// once all are done. With no helpers everything runs here.
struct ForkItem {
    uint64_t words[2];
};
void runForked(void (*run)(void* context, ForkItem item), void* context, ForkItem first);

// From inside a run: the item is to be run as well, later or at once.
void forkItem(ForkItem item);

// The companion: run(context) on a thread of its own; false when it cannot
// be started, or runs already. It looks at its work with
// companionAwait, which sleeps until ready(context) holds or the companion
// is to stop (then false). Whatever ready reads is a sequentially consistent
// atomic, stored before the main thread calls companionWake.
bool startCompanion(void (*run)(void* context), void* context);
bool companionAwait(bool (*ready)(const void* context), const void* context);
void companionWake();
void stopCompanion();
