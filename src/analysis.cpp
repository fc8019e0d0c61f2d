#include "analysis.h"

#include "border_order.h"
#include "clock.h"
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

void sortSegments(Segment* table, int32_t lo, int32_t hi)
{
    // Random pivots make paths of about 4.3 ln n partitions at the most
    // (some 80 for the largest table), so 256 waiting ranges (2 KiB) are
    // never outgrown in practice; beyond them ranges wait in the table.
    ExchangeRecords exchange;
    auto draw = [](int32_t n) { return randomBelow(n); };
    blockSort<256>(table, lo, hi, exchange, draw);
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
