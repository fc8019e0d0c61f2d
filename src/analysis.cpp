// The generator the pivots are drawn from, the sort on one thread or on the
// helpers, and the sweep, on one thread or shared out in parts.
#include "analysis.h"

#include <algorithm>

#include "border_order.h"
#include "clock.h"
#include "pool.h"
#include "random_draw.h"
#include "sort_parts.h"

namespace {

uint32_t generatorState = 0;

}  // namespace

void seedRandom()
{
    uint32_t reading = 0;
    if (clockSystem.readSeedClock(reading)) generatorState = reading;
}

int32_t randomBelow(int32_t n) { return drawBelow(generatorState, n); }

namespace {

// Random pivots make paths of about 4.3 ln n partitions at the most (some 80
// for the largest table), so 256 waiting ranges (2 KiB) are never outgrown in
// practice; beyond them ranges wait in the table.
constexpr int32_t waitingRanges = 256;

// A task in the pool's two words, and back.
ForkItem itemOf(const SortPart& task)
{
    return {{static_cast<uint32_t>(task.lo) | uint64_t{static_cast<uint32_t>(task.hi)} << 32,
             task.state | uint64_t{task.ordered} << 32}};
}

SortPart partOf(const ForkItem& item)
{
    return {static_cast<int32_t>(static_cast<uint32_t>(item.words[0])),
            static_cast<int32_t>(static_cast<uint32_t>(item.words[0] >> 32)), static_cast<uint32_t>(item.words[1]),
            (item.words[1] >> 32) != 0};
}

// The ranges left for the tasks once the shared levels are made: at most
// one for each range of the deepest level's parts.
constexpr int maxLeaves = 1 << sharedLevels;
constexpr int maxLevelRanges = 1 << (sharedLevels - 1);

struct ForkedSort {
    Segment* table;
    int32_t forkAt;
    SortPart leaves[maxLeaves];
    int leafCount;
};

// The item that forks every range left for the tasks; no task has its words.
constexpr ForkItem allLeaves{{~uint64_t{0}, ~uint64_t{0}}};

void runSortPart(void* context, ForkItem item)
{
    auto& sort = *static_cast<ForkedSort*>(context);
    if (item.words[0] == allLeaves.words[0] && item.words[1] == allLeaves.words[1]) {
        for (int k = 0; k < sort.leafCount; ++k) forkItem(itemOf(sort.leaves[k]));
        return;
    }
    ExchangeRecords exchange;
    auto fork = [](const SortPart& task) { forkItem(itemOf(task)); };
    sortPart<waitingRanges>(sort.table, partOf(item), sort.forkAt, exchange, fork);
}

// One range of a shared level: its cut, the state after its pivot's draw,
// what its stripes put on their left, and its place among the level's
// stripes and exchanges.
struct SharedRange {
    striped::Layout layout;
    uint32_t state;
    Border pivot;
    int32_t firstStripe;
    int64_t firstExchange;
    striped::Split split;
    int32_t ends[maxStripes + 1];
};

// The ranges partitioned together. A job's task takes an equal share of the
// level's stripes (or of its exchanges); each writes only its own stripes'
// ends and records, or its own exchanges' records.
struct SharedLevel {
    Segment* table;
    SharedRange ranges[maxLevelRanges];
    int count;
    int32_t stripes;
    int64_t exchanges;
    size_t tasks;
    int32_t taskStripes[maxJobTasks + 1];  // task t's stripes, from taskStripes[t] to before taskStripes[t + 1]
};

// Exchanges of misplaced records a task takes at the least, as fewer cost
// more to hand out than to make.
constexpr int64_t exchangesPerTask = 1 << 14;

void partitionStripes(void* context, size_t task)
{
    auto& level = *static_cast<SharedLevel*>(context);
    ExchangeRecords exchange;
    int r = 0;
    for (int32_t stripe = level.taskStripes[task]; stripe < level.taskStripes[task + 1]; ++stripe) {
        while (stripe >= level.ranges[r].firstStripe + striped::stripeCount(level.ranges[r].layout)) ++r;
        SharedRange& range = level.ranges[r];
        int32_t s = stripe - range.firstStripe;
        range.ends[s] = striped::partitionStripe(level.table, range.layout, s, range.pivot, exchange);
    }
}

// Cuts the level's stripes into tasks of about the same number of records:
// task t takes the stripes that begin in its share of the level's records.
void cutStripes(SharedLevel& level)
{
    int64_t records = 0;
    for (int r = 0; r < level.count; ++r) records += level.ranges[r].layout.hi - level.ranges[r].layout.lo + 1;
    level.tasks = std::min(maxJobTasks, static_cast<size_t>(level.stripes));
    auto tasks = static_cast<int64_t>(level.tasks);
    int64_t before = 0;  // records in the stripes before this one
    size_t task = 0;
    int32_t stripe = 0;
    for (int r = 0; r < level.count; ++r) {
        const striped::Layout& layout = level.ranges[r].layout;
        for (int32_t s = 0; s < striped::stripeCount(layout); ++s, ++stripe) {
            while (task < level.tasks && before >= records * static_cast<int64_t>(task) / tasks) {
                level.taskStripes[task++] = stripe;
            }
            before += striped::stripeRecords(layout, s);
        }
    }
    while (task <= level.tasks) level.taskStripes[task++] = level.stripes;
}

void exchangeMisplaced(void* context, size_t task)
{
    auto& level = *static_cast<SharedLevel*>(context);
    int64_t first = level.exchanges * static_cast<int64_t>(task) / static_cast<int64_t>(level.tasks);
    int64_t end = level.exchanges * static_cast<int64_t>(task + 1) / static_cast<int64_t>(level.tasks);
    ExchangeRecords exchange;
    for (int r = 0; r < level.count && first < end; ++r) {
        const SharedRange& range = level.ranges[r];
        int64_t rangeEnd = range.firstExchange + range.split.misplaced;
        if (first >= rangeEnd) continue;
        int64_t last = std::min(end, rangeEnd);
        striped::exchangeMisplaced(level.table, range.layout, range.ends, range.split,
                                   static_cast<int32_t>(first - range.firstExchange),
                                   static_cast<int32_t>(last - range.firstExchange), exchange);
        first = last;
    }
}

// A job's tasks, done by the helpers and this thread; all are done on return.
// Not spread: a helper started later, by a pool of more helpers, may still
// look at the job posted last, and a spread job's first task for its slot
// is counted for the helpers that pool had.
void runJob(void (*run)(void*, size_t), void* context, size_t tasks)
{
    postJob({run, context, tasks, /*spread=*/false});
    for (size_t task = 0; task < tasks; ++task) takeTask(task);
    settleJob();
}

// The shared partitions of sortSegmentsSharedReference, a level at a time:
// each level's ranges have their pivots drawn here, their stripes
// partitioned by a job, then their misplaced records exchanged by another
// job (or here, when they are few); the parts that the rule shares make the
// next level, the others (of two records or more) are left for the tasks.
// Each range depends only on its records and its state, so the order of the
// ranges in a level, and of the stripes and exchanges in a job, changes
// nothing.
void shareLevels(Segment* table, const SortPart& whole, const ShareRule& share, ForkedSort& sort)
{
    static SharedLevel level;  // 40 KiB, for the main thread alone
    SortPart next[maxLevelRanges];
    int nextCount = 0;
    next[nextCount++] = whole;
    level.table = table;
    for (int depth = 0; nextCount > 0; ++depth) {
        level.count = 0;
        level.stripes = 0;
        for (int k = 0; k < nextCount; ++k) {
            const SortPart& task = next[k];
            SharedRange& range = level.ranges[level.count++];
            range.layout = striped::layoutOf(task.lo, task.hi, share);
            range.state = task.state;
            range.pivot = table[task.lo + drawBelow(range.state, task.hi - task.lo + 1)].left;
            range.firstStripe = level.stripes;
            level.stripes += striped::stripeCount(range.layout);
        }
        cutStripes(level);
        runJob(partitionStripes, &level, level.tasks);
        level.exchanges = 0;
        for (int r = 0; r < level.count; ++r) {
            SharedRange& range = level.ranges[r];
            range.split = striped::splitOf(range.layout, range.ends);
            range.firstExchange = level.exchanges;
            level.exchanges += range.split.misplaced;
        }
        // Few exchanges are made here: a job of them would cost more to hand
        // out, and would leave the helpers looking for work for less long.
        level.tasks = static_cast<size_t>(
            std::clamp<int64_t>(level.exchanges / exchangesPerTask, 1, static_cast<int64_t>(maxJobTasks)));
        if (level.tasks > 1) {
            runJob(exchangeMisplaced, &level, level.tasks);
        } else if (level.exchanges > 0) {
            exchangeMisplaced(&level, 0);
        }
        nextCount = 0;
        ExchangeRecords exchange;
        auto add = [&](int32_t lo, int32_t hi, uint32_t state) {
            if (hi <= lo) return;
            if (hi - lo + 1 >= share.shareAt && depth + 1 < sharedLevels) {
                next[nextCount++] = {lo, hi, state, false};
            } else {
                sort.leaves[sort.leafCount++] = {lo, hi, state, false};
            }
        };
        for (int r = 0; r < level.count; ++r) {
            const SharedRange& range = level.ranges[r];
            two_scan::ScanEnds ends = striped::partsOf(table, range.layout, range.pivot, range.split, exchange);
            add(range.layout.lo, ends.j, forkedState(range.state));
            add(ends.i, range.layout.hi, range.state);
        }
    }
}

}  // namespace

void sortSegmentsOnHelpers(Segment* table, int32_t lo, int32_t hi, uint32_t state, int32_t forkAt,
                           const ShareRule& share, int helpers)
{
    static ForkedSort sort;  // for the main thread alone
    sort.table = table;
    sort.forkAt = forkAt;
    sort.leafCount = 0;
    // The helpers that ran the dialogue stay for the sort, and after it.
    bool ownPool = poolHelpers() == 0;
    if (ownPool) startPool(helpers);
    SortPart whole = wholeSortPart(table, lo, hi, state);
    if (whole.ordered || hi - lo + 1 < share.shareAt) {
        sort.leaves[sort.leafCount++] = whole;
    } else {
        shareLevels(table, whole, share, sort);
    }
    if (sort.leafCount == 1) {
        runForked(runSortPart, &sort, itemOf(sort.leaves[0]));
    } else if (sort.leafCount > 1) {
        runForked(runSortPart, &sort, allLeaves);
    }
    if (ownPool) stopPool();
}

void sortSegmentsOnHelpers(Segment* table, int32_t lo, int32_t hi, uint32_t state, int32_t forkAt, int helpers)
{
    sortSegmentsOnHelpers(table, lo, hi, state, forkAt, sortShare, helpers);
}

void sortSegments(Segment* table, int32_t lo, int32_t hi)
{
    int processors = usableProcessors();
    if (processors > 1 && hi - lo + 1 >= 2 * sortForkAt) {
        // Started here when the dialogue had none, the helpers stay for the
        // sweep.
        int helpers = startPool(processors - 1);
        sortSegmentsOnHelpers(table, lo, hi, generatorState, sortForkAt, helpers);
        return;
    }
    ExchangeRecords exchange;
    auto draw = [](int32_t n) { return randomBelow(n); };
    blockSort<waitingRanges>(table, lo, hi, exchange, draw);
}

bool checkUnionReference(const Segment* table, int32_t count)
{
    Border reach = table[0].right;
    for (int32_t k = 1; k < count; ++k) {
        if (borderLess(reach, table[k].left)) return false;
        if (borderLess(reach, table[k].right)) reach = table[k].right;
    }
    return true;
}

namespace {

// The sweep over table[first..last) alone, as checkUnionReference makes it,
// for a reach that arrives from the records before: the part joins it when
// the reach is at least need, and the reach leaves it as the larger of the
// two reaches. need is the left border of the last record that the part's
// own reach before it does not meet, or of its first record when every
// other one is met; gap says whether any but the first is not met, which
// for the first part is a gap outright.
struct SweptPart {
    BorderKey need;
    BorderKey reach;
    bool gap;
};

SweptPart sweepPart(const Segment* table, int32_t first, int32_t last)
{
    SweptPart part{borderKey(table[first].left), borderKey(table[first].right), false};
    for (int32_t k = first + 1; k < last; ++k) {
        BorderKey left = borderKey(table[k].left);
        if (part.reach < left) {
            part.need = left;
            part.gap = true;
        }
        BorderKey right = borderKey(table[k].right);
        part.reach = part.reach < right ? right : part.reach;
    }
    return part;
}

constexpr size_t maxSweepParts = maxJobTasks;

struct SharedSweep {
    const Segment* table;
    int32_t count;
    size_t parts;
    SweptPart swept[maxSweepParts];
};

int32_t partStart(const SharedSweep& sweep, size_t part)
{
    return static_cast<int32_t>(static_cast<int64_t>(sweep.count) * static_cast<int64_t>(part) /
                                static_cast<int64_t>(sweep.parts));
}

void sweepTask(void* context, size_t part)
{
    auto& sweep = *static_cast<SharedSweep*>(context);
    sweep.swept[part] = sweepPart(sweep.table, partStart(sweep, part), partStart(sweep, part + 1));
}

}  // namespace

// The parts' sweeps joined in order: the first part must have no gap, every
// later one must be joined by the reach of all before it.
bool checkUnionOnHelpers(const Segment* table, int32_t count, int32_t partAt)
{
    size_t parts = std::clamp(static_cast<size_t>(count / partAt), size_t{1}, maxSweepParts);
    SharedSweep sweep{table, count, parts, {}};
    postJob({sweepTask, &sweep, sweep.parts});
    bool joined = true;
    BorderKey reach{};
    for (size_t part = 0; part < sweep.parts && joined; ++part) {
        while (takeTask(part) == TaskOutcome::atHelper) {}
        const SweptPart& swept = sweep.swept[part];
        joined = part == 0 ? !swept.gap : !(reach < swept.need);
        reach = part == 0 || reach < swept.reach ? swept.reach : reach;
    }
    settleJob();
    return joined;
}

bool checkUnion(const Segment* table, int32_t count)
{
    if (count >= 2 * sweepPartAt && poolHelpers() > 0) return checkUnionOnHelpers(table, count, sweepPartAt);
    // The reach is kept as its key and each border's key is made once; the
    // larger key is taken by a select, as which one wins follows the data.
    BorderKey reach = borderKey(table[0].right);
    for (int32_t k = 1; k < count; ++k) {
        if (reach < borderKey(table[k].left)) return false;
        BorderKey right = borderKey(table[k].right);
        reach = reach < right ? right : reach;
    }
    return true;
}
