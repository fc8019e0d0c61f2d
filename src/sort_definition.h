// The program's quicksort as it reads: the two-scan loop that defines it.
// Its exchange and its draw are parameters, so that a test can record the
// exchanges while the program inlines a plain one, and the draw is any
// callable giving a uniform int32_t in 0..n-1 for n >= 1, so that the sort
// stays below the module that owns the program's generator.
#pragma once

#include <cstdint>
#include <utility>

#include "border_order.h"
#include "segments.h"

// Exchanges two whole records through a temporary copy.
struct ExchangeRecords {
    void operator()(Segment& a, Segment& b) const
    {
        // Both held before either is written: a and b are the same record
        // when the scans meet on it, and no copy may then overlap.
        unsigned char heldA[sizeof(Segment)];
        unsigned char heldB[sizeof(Segment)];
        std::memcpy(heldA, &a, sizeof heldA);
        std::memcpy(heldB, &b, sizeof heldB);
        std::memcpy(&a, heldB, sizeof heldB);
        std::memcpy(&b, heldA, sizeof heldA);
    }
};

namespace two_scan {

struct ScanEnds {
    int32_t i;
    int32_t j;
};

// The definition's partition of table[lo..hi] around the pivot value: the
// upward scan stops on a key not below it, the downward scan on a key not
// above it, and the two stopped records are exchanged (also when i == j),
// until the scans cross.
template <class Exchange>
ScanEnds twoScans(Segment* table, int32_t lo, int32_t hi, Border pivot, Exchange& exchange)
{
    int32_t i = lo;
    int32_t j = hi;
    do {
        // The pivot's own record stops both scans on the first pass, the two
        // records exchanged last on every later one.
        while (borderLess(table[i].left, pivot)) ++i;
        while (borderLess(pivot, table[j].left)) --j;
        if (i <= j) {
            exchange(table[i], table[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    return {i, j};
}

}  // namespace two_scan

// The definition. A random pivot value is copied out of table[lo..hi] and
// the range is partitioned by the two scans; then the left part is sorted,
// then the right part.
template <class Exchange, class Draw>
void sortSegmentsReference(Segment* table, int32_t lo, int32_t hi, Exchange& exchange, Draw& draw)
{
    Border pivot = table[lo + draw(hi - lo + 1)].left;
    two_scan::ScanEnds ends = two_scan::twoScans(table, lo, hi, pivot, exchange);
    if (lo < ends.j) sortSegmentsReference(table, lo, ends.j, exchange, draw);
    if (ends.i < hi) sortSegmentsReference(table, ends.i, hi, exchange, draw);
}
