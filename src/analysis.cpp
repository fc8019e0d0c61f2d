#include "analysis.h"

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
    startPool(helpers);
    runForked(runSortTask, &sort, itemOf(wholeSortTask(table, lo, hi, state)));
    stopPool();
}

void sortSegments(Segment* table, int32_t lo, int32_t hi)
{
    int processors = usableProcessors();
    if (processors > 1 && hi - lo + 1 >= 2 * sortForkAt) {
        sortSegmentsOnHelpers(table, lo, hi, generatorState, sortForkAt, processors - 1);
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

bool checkUnion(const Segment* table, int32_t count)
{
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
