// The sort's largest partitions, made by several threads together: a range is
// cut into stripes of whole blocks, each stripe is partitioned on its own
// around the range's pivot, and the records then on the wrong side of the
// range's split are exchanged in spans that share no record. The pieces the
// program hands to its helpers (analysis.cpp), and beside them the definition
// of the sort they make, sortSegmentsSharedReference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "border_order.h"
#include "segments.h"
#include "sort_parts.h"

// Which ranges are shared and how they are cut. It is a fixed function of a
// range's size and its depth, never of the number of threads: so the sorted
// table is one function of the table, the seed, the rule and forkAt.
struct ShareRule {
    int32_t shareAt;       // ranges of at least this many records, at least 4, are shared
    int32_t blockRecords;  // a stripe's blocks, a multiple of two_scan::blockSize
    int32_t stripes;       // at most this many stripes of whole blocks, 1 to maxStripes
};

inline constexpr int32_t maxStripes = 64;

// Only ranges fewer than this many partitions below the whole table are
// shared, so that a level holds at most 2^(sharedLevels - 1) ranges and the
// ranges left for the tasks are at most 2^sharedLevels.
inline constexpr int sharedLevels = 8;

namespace striped {

// A range lo..hi cut by a rule: blocks of blockRecords records from lo, block
// q in stripe q % stripes; the tail after the last whole block, when there is
// one, is a stripe of its own, numbered stripes. A stripe's records are taken
// in the order of its blocks: the x-th record of stripe s is in its
// (x / blockRecords)-th block.
struct Layout {
    int32_t lo;
    int32_t hi;
    int32_t blockRecords;
    int32_t blocks;   // whole ones
    int32_t stripes;  // of whole blocks
};

inline Layout layoutOf(int32_t lo, int32_t hi, const ShareRule& rule)
{
    int32_t blocks = (hi - lo + 1) / rule.blockRecords;
    return {lo, hi, rule.blockRecords, blocks, std::min(rule.stripes, blocks)};
}

inline int32_t tailStart(const Layout& layout) { return layout.lo + layout.blocks * layout.blockRecords; }

// The stripes, the tail among them.
inline int32_t stripeCount(const Layout& layout) { return layout.stripes + (tailStart(layout) <= layout.hi); }

inline int32_t stripeRecords(const Layout& layout, int32_t s)
{
    if (s == layout.stripes) return layout.hi - tailStart(layout) + 1;
    return (layout.blocks - s + layout.stripes - 1) / layout.stripes * layout.blockRecords;
}

// Where the x-th record of stripe s is in the table.
inline int32_t positionOf(const Layout& layout, int32_t s, int32_t x)
{
    if (s == layout.stripes) return tailStart(layout) + x;
    int32_t block = x / layout.blockRecords * layout.stripes + s;
    return layout.lo + block * layout.blockRecords + x % layout.blockRecords;
}

// The definition of a stripe's partition: the two scans of twoScans over the
// stripe's records in their order, but the pivot need not be among them, so
// the scans also stop at the stripe's ends. Gives how many records the up
// scan passed: those, the stripe's first ones, are not above the pivot, the
// others not below it.
template <class Exchange>
int32_t stripeScansReference(Segment* table, const Layout& layout, int32_t s, Border pivot, Exchange& exchange)
{
    int32_t count = stripeRecords(layout, s);
    auto record = [&](int32_t x) -> Segment& { return table[positionOf(layout, s, x)]; };
    int32_t i = 0;
    int32_t j = count - 1;
    do {
        while (i < count && borderLess(record(i).left, pivot)) ++i;
        while (j >= 0 && borderLess(pivot, record(j).left)) --j;
        if (i <= j) {
            exchange(record(i), record(j));
            ++i;
            --j;
        }
    } while (i <= j);
    return i;
}

// The definition of the shared partition of table[lo..hi] around pivot, a
// key of one of its records. Each stripe is partitioned as above; then, with
// middle = lo + the records all stripes put on their left, the k-th record
// below middle that its stripe put on the right is exchanged with the k-th
// record from middle on that its stripe put on the left, k = 1, 2, ... in
// order of position: the range is then keys not above the pivot below
// middle, keys not below it from there on. When middle is lo or hi + 1 the
// split would leave the range whole, and the range is partitioned by the
// two scans around the same pivot instead, which always moves both ends in.
// Gives the parts' ends as twoScans does: lo..j and i..hi.
template <class Exchange>
two_scan::ScanEnds stripedPartitionReference(Segment* table, int32_t lo, int32_t hi, Border pivot,
                                             const ShareRule& rule, Exchange& exchange)
{
    Layout layout = layoutOf(lo, hi, rule);
    std::vector<bool> onLeft(static_cast<size_t>(hi - lo + 1));
    int32_t middle = lo;
    for (int32_t s = 0; s < stripeCount(layout); ++s) {
        int32_t left = stripeScansReference(table, layout, s, pivot, exchange);
        middle += left;
        for (int32_t x = 0; x < stripeRecords(layout, s); ++x) onLeft[positionOf(layout, s, x) - lo] = x < left;
    }
    if (middle == lo || middle == hi + 1) return two_scan::twoScans(table, lo, hi, pivot, exchange);
    std::vector<int32_t> rightBelow;
    std::vector<int32_t> leftAbove;
    for (int32_t p = lo; p < middle; ++p) {
        if (!onLeft[p - lo]) rightBelow.push_back(p);
    }
    for (int32_t p = middle; p <= hi; ++p) {
        if (onLeft[p - lo]) leftAbove.push_back(p);
    }
    for (size_t k = 0; k < rightBelow.size(); ++k) exchange(table[rightBelow[k]], table[leftAbove[k]]);
    return {middle, middle - 1};
}

template <class Exchange, class Draw>
struct SharedReference {
    Segment* table;
    ShareRule rule;
    int32_t forkAt;
    Exchange& exchange;
    Draw& draw;

    // A task forked by one of the ranges left to the tasks, sorted at once.
    void operator()(SortPart task) { sortSegmentsForkedReference(table, task, forkAt, exchange, *this, draw); }

    void sort(int32_t lo, int32_t hi, uint32_t& state, bool ordered, int depth)
    {
        if (ordered || hi - lo + 1 < rule.shareAt || depth == sharedLevels) {
            (*this)(SortPart{lo, hi, state, ordered});
            return;
        }
        Border pivot = table[lo + draw(state, hi - lo + 1)].left;
        two_scan::ScanEnds ends = stripedPartitionReference(table, lo, hi, pivot, rule, exchange);
        if (lo < ends.j) {
            uint32_t leftState = forkedState(state);
            sort(lo, ends.j, leftState, false, depth + 1);
        }
        if (ends.i < hi) sort(ends.i, hi, state, false, depth + 1);
    }
};

}  // namespace striped

// The definition of the sort on helpers, sortSegmentsOnHelpers
// (analysis.h): a range of at least rule.shareAt records, fewer than
// sharedLevels partitions deep, whose pivot is drawn from its generator
// state, is split by stripedPartitionReference; its left part goes on from
// the forkedState of that state, its right part from the state itself, as
// with a fork. Every other range is a task (SortPart) sorted by
// sortSegmentsForkedReference, each task it forks sorted at once. A table in
// order at the start is a task as a whole, as its partitions need no scan.
// draw is as for sortPartWith.
template <class Exchange, class Draw>
void sortSegmentsSharedReference(Segment* table, int32_t lo, int32_t hi, uint32_t state, const ShareRule& rule,
                                 int32_t forkAt, Exchange& exchange, Draw& draw)
{
    striped::SharedReference<Exchange, Draw> sort{table, rule, forkAt, exchange, draw};
    sort.sort(lo, hi, state, two_scan::isSorted(table, lo, hi), 0);
}

// The fast pieces. A stripe's partition makes the exchanges of
// stripeScansReference, found a block at a time as partitionRange finds
// them: as a stripe of whole blocks holds a multiple of blockSize records and
// its blocks are multiples of blockSize long, each block of keys classified
// from either end lies in one of the stripe's blocks, and what is left to
// finish lies in one. The tail is a range of its own, partitioned as a
// bounded partitionRange.
namespace striped {

template <class Order, class Exchange>
int32_t stripePartition(Segment* table, const Layout& layout, int32_t s, const Order& order, Exchange& exchange)
{
    using two_scan::blockSize;
    if (s == layout.stripes) {
        int32_t first = tailStart(layout);
        return two_scan::partitionRange</*Bounded=*/true>(table, first, layout.hi, order, exchange).i - first;
    }
    auto at = [&](int32_t x) { return table + positionOf(layout, s, x); };
    uint8_t upOffsets[blockSize];
    uint8_t downOffsets[blockSize];
    Segment* upBase = table;  // upOffsets count up from here, downOffsets down from downBase
    Segment* downBase = table;
    int32_t upAt = 0;  // the stripe's index of upBase
    int32_t downAt = 0;
    ptrdiff_t upFirst = 0;
    ptrdiff_t ups = 0;
    ptrdiff_t downFirst = 0;
    ptrdiff_t downs = 0;
    int32_t a = 0;  // a..b is not classified yet, a whole number of blocks
    int32_t b = stripeRecords(layout, s) - 1;
    for (;;) {
        if (ups == 0) {
            if (b < a) break;
            upAt = a;
            upBase = at(a);
            upFirst = 0;
            ups = two_scan::classifyBlock</*Up=*/true>(upBase, order, upOffsets);
            a += blockSize;
        }
        if (downs == 0) {
            if (b < a) break;
            downAt = b;
            downBase = at(b);
            downFirst = 0;
            downs = two_scan::classifyBlock</*Up=*/false>(downBase, order, downOffsets);
            b -= blockSize;
        }
        ptrdiff_t pairs = std::min(ups, downs);
        for (ptrdiff_t k = 0; k < pairs; ++k) {
            exchange(upBase[upOffsets[upFirst + k]], downBase[-ptrdiff_t{downOffsets[downFirst + k]}]);
        }
        upFirst += pairs;
        ups -= pairs;
        downFirst += pairs;
        downs -= pairs;
    }
    // With all classified, the stops left are in the up block (to its end) or
    // in the down block (from its start); with none left the scans end at a.
    if (ups == 0 && downs == 0) return a;
    int32_t first = ups > 0 ? upAt + upOffsets[upFirst] : a;
    int32_t last = ups > 0 ? a - 1 : downAt - downOffsets[downFirst];
    int32_t place = positionOf(layout, s, first);
    two_scan::ScanEnds ends = two_scan::finishPartition(table, place, place + (last - first), order, exchange);
    return first + (ends.i - place);
}

// A stripe's partition around pivot (stripeScansReference).
template <class Exchange>
int32_t partitionStripe(Segment* table, const Layout& layout, int32_t s, Border pivot, Exchange& exchange)
{
    switch (pivotSign(pivot)) {
    case PivotSign::negative:
        return stripePartition(table, layout, s, PivotOrder<PivotSign::negative>(pivot), exchange);
    case PivotSign::zero: return stripePartition(table, layout, s, PivotOrder<PivotSign::zero>(pivot), exchange);
    case PivotSign::positive: break;
    }
    return stripePartition(table, layout, s, PivotOrder<PivotSign::positive>(pivot), exchange);
}

// Where the stripes' partitions leave a range, ends[s] the records stripe s
// put on its left: the split, and the records on its wrong side, which lie
// in blocks firstBlock..lastBlock (the tail is block `blocks`). A stripe's
// records on the right come after all its records on the left, so no block
// before the first one holding a right record of its stripe has a right
// record below middle, and none past the last holding a left record has a
// left record from middle on.
struct Split {
    int32_t middle;
    int32_t misplaced;  // right records below middle, as many as left records from middle on
    int32_t firstBlock;
    int32_t lastBlock;
};

inline int32_t blockStart(const Layout& layout, int32_t q) { return layout.lo + q * layout.blockRecords; }

inline int32_t blockEnd(const Layout& layout, int32_t q)
{
    return q < layout.blocks ? blockStart(layout, q) + layout.blockRecords : layout.hi + 1;
}

// How many of block q's first records its stripe put on the left.
inline int32_t leftInBlock(const Layout& layout, const int32_t* ends, int32_t q)
{
    if (q == layout.blocks) return ends[layout.stripes];
    int32_t passed = ends[q % layout.stripes] - q / layout.stripes * layout.blockRecords;
    return std::clamp(passed, 0, layout.blockRecords);
}

inline Split splitOf(const Layout& layout, const int32_t* ends)
{
    Split split{layout.lo, 0, layout.blocks + 1, -1};
    for (int32_t s = 0; s < stripeCount(layout); ++s) {
        split.middle += ends[s];
        int32_t records = stripeRecords(layout, s);
        auto blockOf = [&](int32_t x) {
            return s == layout.stripes ? layout.blocks : x / layout.blockRecords * layout.stripes + s;
        };
        if (ends[s] < records) split.firstBlock = std::min(split.firstBlock, blockOf(ends[s]));
        if (ends[s] > 0) split.lastBlock = std::max(split.lastBlock, blockOf(ends[s] - 1));
    }
    for (int32_t q = split.firstBlock; q <= split.lastBlock; ++q) {
        int32_t start = blockStart(layout, q);
        if (start >= split.middle) break;
        int32_t right = start + leftInBlock(layout, ends, q);
        split.misplaced += std::max(0, std::min(blockEnd(layout, q), split.middle) - right);
    }
    return split;
}

// The records on the wrong side of the split, of one kind (right records
// below middle, or left records from middle on), in order of position, as
// runs within blocks.
class MisplacedRuns {
public:
    MisplacedRuns(const Layout& layout, const int32_t* ends, const Split& split, bool rightBelow)
        : layout_(layout), ends_(ends), split_(split), rightBelow_(rightBelow), block_(split.firstBlock)
    {
    }

    // The records left in the current run, the next run when it is used up,
    // and where they begin.
    int32_t run(int32_t& first)
    {
        if (at_ == end_) nextRun();
        first = at_;
        return end_ - at_;
    }

    // Moves past count records of the current run.
    void pass(int32_t count) { at_ += count; }

    void skip(int32_t count)
    {
        int32_t first = 0;
        while (count > 0) {
            int32_t passed = std::min(count, run(first));
            pass(passed);
            count -= passed;
        }
    }

private:
    void nextRun()
    {
        for (;;) {
            int32_t q = block_++;
            int32_t start = blockStart(layout_, q);
            int32_t left = start + leftInBlock(layout_, ends_, q);
            if (rightBelow_) {
                at_ = left;
                end_ = std::min(blockEnd(layout_, q), split_.middle);
            } else {
                at_ = std::max(start, split_.middle);
                end_ = left;
            }
            if (at_ < end_) return;
        }
    }

    const Layout& layout_;
    const int32_t* ends_;
    const Split& split_;
    bool rightBelow_;
    int32_t block_;
    int32_t at_ = 0;
    int32_t end_ = 0;
};

// The exchanges k = first .. last - 1 (from 0) of stripedPartitionReference's
// exchanges of misplaced records, in its order. Spans of k that do not
// overlap exchange records no other span reads.
template <class Exchange>
void exchangeMisplaced(Segment* table, const Layout& layout, const int32_t* ends, const Split& split, int32_t first,
                       int32_t last, Exchange& exchange)
{
    MisplacedRuns below(layout, ends, split, true);
    MisplacedRuns above(layout, ends, split, false);
    below.skip(first);
    above.skip(first);
    for (int32_t left = last - first; left > 0;) {
        int32_t from = 0;
        int32_t to = 0;
        int32_t count = std::min({left, below.run(from), above.run(to)});
        for (int32_t k = 0; k < count; ++k) exchange(table[from + k], table[to + k]);
        below.pass(count);
        above.pass(count);
        left -= count;
    }
}

// The parts after the stripes' partitions and the exchanges, as
// stripedPartitionReference gives them: when the split would leave the range
// whole, the range is partitioned as one around the same pivot here.
template <class Exchange>
two_scan::ScanEnds partsOf(Segment* table, const Layout& layout, Border pivot, const Split& split, Exchange& exchange)
{
    if (split.middle != layout.lo && split.middle != layout.hi + 1) return {split.middle, split.middle - 1};
    switch (pivotSign(pivot)) {
    case PivotSign::negative:
        return two_scan::partitionRange(table, layout.lo, layout.hi, PivotOrder<PivotSign::negative>(pivot), exchange);
    case PivotSign::zero:
        return two_scan::partitionRange(table, layout.lo, layout.hi, PivotOrder<PivotSign::zero>(pivot), exchange);
    case PivotSign::positive: break;
    }
    return two_scan::partitionRange(table, layout.lo, layout.hi, PivotOrder<PivotSign::positive>(pivot), exchange);
}

}  // namespace striped
