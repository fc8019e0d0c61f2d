// The generator the pivots are drawn from, the sort on one thread or on the
// helpers, and the sweep, on one thread or shared out in parts.
#include "analysis.h"

#include <algorithm>

#include "border_order.h"
#include "clock.h"
#include "pool.h"
#include "random_draw.h"
#include "two_scan_sort.h"

namespace {

uint32_t generatorState = 0;

}  // namespace

void seedRandom()
{
    uint32_t reading = 0;
    if (readSeedClock(reading)) generatorState = reading;
}

uint32_t randomState() { return generatorState; }

void setRandomState(uint32_t state) { generatorState = state; }

int32_t randomBelow(int32_t n) { return randomBelow(generatorState, n); }

namespace {

// Random pivots make paths of about 4.3 ln n partitions at the most (some 80
// for the largest table), so 256 waiting ranges (2 KiB) are never outgrown in
// practice; beyond them ranges wait in the table.
constexpr int32_t waitingRanges = 256;

// A task in the pool's two words, and back.
ForkItem itemOf(const SortTask& task)
{
    return {{static_cast<uint32_t>(task.lo) | uint64_t{static_cast<uint32_t>(task.hi)} << 32,
             task.state | uint64_t{task.ordered} << 32}};
}

SortTask taskOf(const ForkItem& item)
{
    return {static_cast<int32_t>(static_cast<uint32_t>(item.words[0])),
            static_cast<int32_t>(static_cast<uint32_t>(item.words[0] >> 32)), static_cast<uint32_t>(item.words[1]),
            (item.words[1] >> 32) != 0};
}

struct ForkedSort {
    Segment* table;
    int32_t forkAt;
};

void runSortTask(void* context, ForkItem item)
{
    const auto& sort = *static_cast<const ForkedSort*>(context);
    ExchangeRecords exchange;
    auto fork = [](const SortTask& task) { forkItem(itemOf(task)); };
    sortTask<waitingRanges>(sort.table, taskOf(item), sort.forkAt, exchange, fork);
}

}  // namespace

void sortSegmentsOnHelpers(Segment* table, int32_t lo, int32_t hi, uint32_t state, int32_t forkAt, int helpers)
{
    ForkedSort sort{table, forkAt};
    // The helpers that ran the dialogue stay for the sort, and after it.
    bool ownPool = poolHelpers() == 0;
    if (ownPool) startPool(helpers);
    runForked(runSortTask, &sort, itemOf(wholeSortTask(table, lo, hi, state)));
    if (ownPool) stopPool();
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
    BorderBits need;
    BorderBits reach;
    bool gap;
};

SweptPart sweepPart(const Segment* table, int32_t first, int32_t last)
{
    SweptPart part{borderKey(table[first].left), borderKey(table[first].right), false};
    for (int32_t k = first + 1; k < last; ++k) {
        BorderBits left = borderKey(table[k].left);
        if (part.reach < left) {
            part.need = left;
            part.gap = true;
        }
        BorderBits right = borderKey(table[k].right);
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
    BorderBits reach{};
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
    BorderBits reach = borderKey(table[0].right);
    for (int32_t k = 1; k < count; ++k) {
        if (reach < borderKey(table[k].left)) return false;
        BorderBits right = borderKey(table[k].right);
        reach = reach < right ? right : reach;
    }
    return true;
}
