// The pool's rules, written once:
//
// Who owns what. The main thread owns the pool's setup (the helpers'
// number, the job's description, the fork-join run's function and context);
// it changes them only with the lock held, and only while no helper can be
// using them: a job's description before it is posted, the fork-join fields
// while no run is in progress. A helper copies what it needs under the lock,
// or a posted job's description through the job's sequence lock
// (readPostedJob).
//
// Tasks. Each task of a job has one atomic state word: the job's generation
// (a count of the jobs posted, never reused) over the task's state. Whoever
// moves a task from free to taken, a helper or the main thread, runs it;
// every move is a compare-and-exchange on that one word, so exactly one
// thread takes a task, and a helper that still holds an earlier job's
// generation can never take a task of a later job. A helper marks its task
// done with a release store; the main thread reads the state with acquire
// loads, so everything the task wrote (and read) happens before the main
// thread goes on from seeing it done. Settling cancels each free task with a
// compare-and-exchange and waits, with acquire loads, for each taken one to
// be done: after that no helper reads or writes anything of the job.
//
// Fork-join items. The queue of items, the count of unfinished ones and the
// run's function are kept under the lock; an item's run happens outside it.
//
// Waiting and waking. A helper that sees no work looks again for a while,
// then sleeps on the condition with the lock held, counted in sleeping. All
// that a sleeper waits for (a new job, a queued item, the end) is changed
// with the lock held, and the one who changes it wakes all sleepers while
// still holding it: no wake can be lost. The companion waits in the same way
// for its own reason (companionAwait), and is woken by companionWake.
//
// The end. stopPool sets quit under the lock and wakes everyone; each helper
// returns at its next look, and the main thread joins them all.
//
// The orders of the atomics without a comment where they stand:
// - quit and queued are changed only with the lock held. A helper reads
//   them without it only to learn whether to look under it (workFor, and
//   before it takes a posted job without the lock): those loads are acquire,
//   pairing with the release stores, and what the helper then acts on it
//   reads again under the lock, whose order makes its loads there relaxed.
//   quit's stores of false are relaxed: no helper runs then.
// - A task's state word: the compare-and-exchange that takes a task from
//   free is acquire, so that nothing the taker reads of the task moves before
//   its claim; the job's own data came with the acquire load of the
//   generation (or of the job's sequence). The main thread's store of done
//   here is relaxed: only the main thread reads a task's outcome, and the
//   task ran on it.
#include "pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum TaskState : uint64_t { taskFree = 0, taskTaken = 1, taskDoneByHelper = 2, taskDoneHere = 3, taskCancelled = 4 };
constexpr int stateBits = 3;
constexpr uint64_t stateMask = (uint64_t{1} << stateBits) - 1;

constexpr uint64_t taskWord(uint64_t generation, TaskState state) { return generation << stateBits | state; }

constexpr size_t forkQueueCapacity = 4096;
constexpr int companionSlot = maxHelperSlots - 1;
static_assert(maxPoolHelpers <= companionSlot);

// On cache lines of its own: helpers look at it all the time.
struct alignas(64) Pool {
    int helpers = 0;
    std::atomic<bool> quit{false};
    int sleeping = 0;  // under the lock

    // The job posted last: its generation (0 before the first) and its
    // description, both written under the lock.
    std::atomic<uint64_t> generation{0};
    PoolJob job{};
    std::atomic<uint64_t> task[maxJobTasks]{};
    bool jobOpen = false;  // the main thread's own: posted and not settled

    // The job posted last as the helpers read it without the lock: a
    // sequence lock over the generation and the job's three fields. The
    // sequence is odd while postJob writes them.
    std::atomic<uint64_t> jobSequence{0};
    std::atomic<void (*)(void*, size_t)> postedRun{nullptr};
    std::atomic<void*> postedContext{nullptr};
    std::atomic<size_t> postedTasks{0};
    std::atomic<bool> postedSpread{false};
    std::atomic<size_t> postedThreads{1};  // the helpers and the main thread

    // The fork-join run in progress: all under the lock but queued, which
    // the helpers also look at while they look for work without the lock.
    void (*forkRun)(void*, ForkItem) = nullptr;
    void* forkContext = nullptr;
    ForkItem queue[forkQueueCapacity];
    size_t unfinished = 0;
    bool mainWaits = false;
    std::atomic<size_t> queued{0};

    // The companion.
    bool companionStarted = false;
    std::atomic<bool> companionStop{false};
    std::atomic<bool> companionSleeps{false};
    void (*companionRun)(void*) = nullptr;
    void* companionContext = nullptr;
};
Pool pool;

void spinPause()
{
#if defined(__SSE2__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// How long a helper looks for the next job before it sleeps (a pause is
// some 25 ns). Some 10 microseconds after a short job, as answers come one
// at a time from a program that waits for each prompt: there the next job is
// far off. Some 500 microseconds after a job of most of a block, as input
// streams in from a file or a busy pipe: the next block comes after the main
// thread has gone through this one, and waking the helpers for each block
// costs the main thread more than their looking costs them.
constexpr int wakefulSpins = 500;
constexpr int streamingSpins = 20000;
constexpr size_t streamingTasks = maxJobTasks / 2;

// Whether there is anything for a helper that has seen the job of seen.
bool workFor(uint64_t seen)
{
    return pool.quit.load(std::memory_order_acquire) || pool.queued.load(std::memory_order_acquire) > 0 ||
           pool.generation.load(std::memory_order_acquire) != seen;
}

// The job posted last and its generation, read without the lock; false
// when postJob was writing them meanwhile. The acquire load of an even
// sequence pairs with postJob's release store of it: the fields read are
// then that post's, with everything the main thread wrote before it, unless
// a later post began, which the second load sees (the acquire fence keeps
// the fields' loads before it).
bool readPostedJob(uint64_t& generation, PoolJob& job)
{
    uint64_t before = pool.jobSequence.load(std::memory_order_acquire);
    if (before % 2 != 0) return false;
    generation = pool.generation.load(std::memory_order_relaxed);
    job = {pool.postedRun.load(std::memory_order_relaxed), pool.postedContext.load(std::memory_order_relaxed),
           pool.postedTasks.load(std::memory_order_relaxed), pool.postedSpread.load(std::memory_order_relaxed)};
    std::atomic_thread_fence(std::memory_order_acquire);
    return pool.jobSequence.load(std::memory_order_relaxed) == before;
}

// Runs the job's free tasks in order, while it is the one posted last.
void runJobTasks(uint64_t generation, const PoolJob& job, int slot)
{
    // A spread job's helpers begin at tasks spread evenly over it, each at its
    // own, so that the same helper takes the same tasks job after job. The
    // number of threads is the one postJob saw (the main thread's own count);
    // a helper of a new pool that still sees the last job of a smaller one
    // begins within it all the same (the remainder).
    size_t threads = pool.postedThreads.load(std::memory_order_relaxed);
    size_t first = job.spread && job.tasks > 0 ? (static_cast<size_t>(slot) + 1) * job.tasks / threads % job.tasks : 0;
    for (size_t n = 0; n < job.tasks; ++n) {
        size_t k = first + n < job.tasks ? first + n : first + n - job.tasks;
        if (pool.generation.load(std::memory_order_relaxed) != generation) return;  // settled; the rest is cancelled
        uint64_t expected = taskWord(generation, taskFree);
        if (pool.task[k].load(std::memory_order_relaxed) != expected) continue;
        // Only one thread's exchange from free succeeds.
        if (!pool.task[k].compare_exchange_strong(expected, taskWord(generation, taskTaken), std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
            continue;
        }
        job.run(job.context, k);
        // Pairs with the main thread's acquire loads in takeTask and settleJob.
        pool.task[k].store(taskWord(generation, taskDoneByHelper), std::memory_order_release);
    }
}

// One fork-join item taken from the queue and run; with the lock held on
// entry and on return.
void runQueuedItem()
{
    size_t at = pool.queued.load(std::memory_order_relaxed) - 1;
    ForkItem item = pool.queue[at];
    pool.queued.store(at, std::memory_order_release);
    auto* run = pool.forkRun;
    void* context = pool.forkContext;
    unlockHelpers();
    run(context, item);
    lockHelpers();
    if (--pool.unfinished == 0 && pool.mainWaits) wakeSleepers();
}

void runHelper(int slot)
{
    uint64_t seen = 0;
    size_t lastTasks = 0;
    for (;;) {
        int spins = lastTasks >= streamingTasks ? streamingSpins : wakefulSpins;
        for (int k = 0; k < spins && !workFor(seen); ++k) spinPause();
        // A new job is taken without the lock, which a dozen helpers would
        // otherwise queue for at every job.
        if (!pool.quit.load(std::memory_order_relaxed) && pool.queued.load(std::memory_order_relaxed) == 0) {
            uint64_t generation = 0;
            PoolJob job{};
            if (readPostedJob(generation, job) && generation != seen) {
                seen = generation;
                runJobTasks(seen, job, slot);
                lastTasks = job.tasks;
                continue;
            }
        }
        lockHelpers();
        while (!workFor(seen)) {
            ++pool.sleeping;
            sleepUntilWoken();
            --pool.sleeping;
        }
        if (pool.quit.load(std::memory_order_relaxed)) {
            unlockHelpers();
            return;
        }
        if (pool.queued.load(std::memory_order_relaxed) > 0) {
            runQueuedItem();
            unlockHelpers();
            lastTasks = 0;
            continue;
        }
        seen = pool.generation.load(std::memory_order_relaxed);
        PoolJob job = pool.job;
        unlockHelpers();
        runJobTasks(seen, job, slot);
        lastTasks = job.tasks;
    }
}

void runCompanion() { pool.companionRun(pool.companionContext); }

void enterSlot(int slot)
{
    if (slot == companionSlot) {
        runCompanion();
    } else {
        runHelper(slot);
    }
}

void awaitDone(std::atomic<uint64_t>& word, uint64_t& state)
{
    for (int spins = 0; (state & stateMask) == taskTaken; ++spins) {
        // A helper is out of a task within a chunk's work, unless it waits
        // for a processor.
        if (spins < 2000) {
            spinPause();
        } else {
            yieldProcessor();
        }
        state = word.load(std::memory_order_acquire);
    }
}

}  // namespace

int usableProcessors() { return std::max(1, threadSystem.processors()); }

int startPool(int count)
{
    if (pool.helpers > 0) return pool.helpers;
    count = std::clamp(count, 0, maxPoolHelpers);
    pool.quit.store(false, std::memory_order_relaxed);
    while (pool.helpers < count && threadSystem.start(pool.helpers, enterSlot)) ++pool.helpers;
    return pool.helpers;
}

int poolHelpers() { return pool.helpers; }

void stopPool()
{
    settleJob();
    stopCompanion();
    if (pool.helpers == 0) return;
    lockHelpers();
    pool.quit.store(true, std::memory_order_release);
    wakeSleepers();
    unlockHelpers();
    for (int slot = 0; slot < pool.helpers; ++slot) threadSystem.join(slot);
    pool.helpers = 0;
    pool.quit.store(false, std::memory_order_relaxed);
}

void postJob(const PoolJob& job)
{
    uint64_t generation = pool.generation.load(std::memory_order_relaxed) + 1;
    pool.jobOpen = true;
    lockHelpers();
    // The odd sequence is stored before the fields change: the release fence
    // orders it before them, so that a helper whose loads see any of the new
    // fields sees a sequence other than the one it began with.
    uint64_t sequence = pool.jobSequence.load(std::memory_order_relaxed);
    pool.jobSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t k = 0; k < job.tasks; ++k)
        pool.task[k].store(taskWord(generation, taskFree), std::memory_order_relaxed);
    pool.job = job;
    pool.postedRun.store(job.run, std::memory_order_relaxed);
    pool.postedContext.store(job.context, std::memory_order_relaxed);
    pool.postedTasks.store(job.tasks, std::memory_order_relaxed);
    pool.postedSpread.store(job.spread, std::memory_order_relaxed);
    pool.postedThreads.store(static_cast<size_t>(pool.helpers) + 1, std::memory_order_relaxed);
    // Pairs with the helpers' acquire loads of the generation: a helper that
    // sees it sees the job's free tasks.
    pool.generation.store(generation, std::memory_order_release);
    // Pairs with readPostedJob's acquire load: the post is complete.
    pool.jobSequence.store(sequence + 2, std::memory_order_release);
    if (pool.sleeping > 0) wakeSleepers();
    unlockHelpers();
}

TaskOutcome takeTask(size_t task)
{
    uint64_t generation = pool.generation.load(std::memory_order_relaxed);
    std::atomic<uint64_t>& word = pool.task[task];
    uint64_t state = word.load(std::memory_order_acquire);
    if (state == taskWord(generation, taskDoneByHelper)) return TaskOutcome::doneByHelper;
    if (state == taskWord(generation, taskDoneHere)) return TaskOutcome::doneHere;
    if (state == taskWord(generation, taskFree) &&
        word.compare_exchange_strong(state, taskWord(generation, taskTaken), std::memory_order_acquire)) {
        pool.job.run(pool.job.context, task);
        word.store(taskWord(generation, taskDoneHere), std::memory_order_relaxed);
        return TaskOutcome::doneHere;
    }
    // Taken by a helper just now, or before.
    return state == taskWord(generation, taskDoneByHelper) ? TaskOutcome::doneByHelper : TaskOutcome::atHelper;
}

TaskOutcome awaitHelperTask(size_t task)
{
    uint64_t generation = pool.generation.load(std::memory_order_relaxed);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pool.helpers > 0 && std::chrono::steady_clock::now() < giveUp) {
        uint64_t state = pool.task[task].load(std::memory_order_acquire);
        if ((state & stateMask) != taskFree && (state & stateMask) != taskTaken) break;
        if (state == taskWord(generation, taskTaken)) {
            awaitDone(pool.task[task], state);
            break;
        }
        yieldProcessor();
    }
    return takeTask(task);
}

void settleJob()
{
    if (!pool.jobOpen) return;
    pool.jobOpen = false;
    uint64_t generation = pool.generation.load(std::memory_order_relaxed);
    for (size_t k = 0; k < pool.job.tasks; ++k) {
        uint64_t state = taskWord(generation, taskFree);
        // On success no helper can take the task any more; on failure the
        // acquire load pairs with the release store of a helper's done.
        if (pool.task[k].compare_exchange_strong(state, taskWord(generation, taskCancelled), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
            continue;
        }
        awaitDone(pool.task[k], state);
    }
}

void runForked(void (*run)(void*, ForkItem), void* context, ForkItem first)
{
    lockHelpers();
    pool.forkRun = run;
    pool.forkContext = context;
    pool.queue[0] = first;
    pool.unfinished = 1;
    pool.queued.store(1, std::memory_order_release);
    if (pool.sleeping > 0) wakeSleepers();
    while (pool.unfinished > 0) {
        if (pool.queued.load(std::memory_order_relaxed) > 0) {
            runQueuedItem();
        } else {
            pool.mainWaits = true;
            sleepUntilWoken();
            pool.mainWaits = false;
        }
    }
    pool.forkRun = nullptr;
    pool.forkContext = nullptr;
    unlockHelpers();
}

void forkItem(ForkItem item)
{
    lockHelpers();
    size_t at = pool.queued.load(std::memory_order_relaxed);
    if (at == forkQueueCapacity) {
        // A full queue: the item is run at once, by the thread that forked it.
        auto* run = pool.forkRun;
        void* context = pool.forkContext;
        unlockHelpers();
        run(context, item);
        return;
    }
    pool.queue[at] = item;
    ++pool.unfinished;
    pool.queued.store(at + 1, std::memory_order_release);
    if (pool.sleeping > 0 || pool.mainWaits) wakeSleepers();
    unlockHelpers();
}

bool startCompanion(void (*run)(void*), void* context)
{
    if (pool.companionStarted) return false;
    pool.companionRun = run;
    pool.companionContext = context;
    pool.companionStop.store(false, std::memory_order_relaxed);
    pool.companionStarted = threadSystem.start(companionSlot, enterSlot);
    return pool.companionStarted;
}

bool companionAwait(bool (*ready)(const void*), const void* context)
{
    if (!ready(context)) {
        lockHelpers();
        // Stored before ready looks again; companionWake stores what ready
        // reads before it looks at this: with both sequentially consistent,
        // one of the two sees the other.
        pool.companionSleeps.store(true);
        while (!pool.companionStop.load() && !ready(context)) sleepUntilWoken();
        pool.companionSleeps.store(false);
        unlockHelpers();
    }
    return !pool.companionStop.load();
}

void companionWake()
{
    if (!pool.companionSleeps.load()) return;
    lockHelpers();
    wakeSleepers();
    unlockHelpers();
}

void stopCompanion()
{
    if (!pool.companionStarted) return;
    lockHelpers();
    pool.companionStop.store(true);
    wakeSleepers();
    unlockHelpers();
    threadSystem.join(companionSlot);
    pool.companionStarted = false;
}
