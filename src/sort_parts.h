// The same sort cut into parts that threads may take apart: sortPart, fast
// (two_scan_sort.h's loop with the rule of forks), and
// sortSegmentsForkedReference, the definition's loop with the same rule,
// each part drawing from a generator state of its own.
#pragma once

#include <cstdint>

#include "random_draw.h"
#include "segments.h"
#include "sort_definition.h"
#include "two_scan_sort.h"

// A part of the sort that a thread can take on its own: table[lo..hi], its
// pivots drawn from its own generator state. ordered says whether the range
// the sort began with was in order, as every part of it then is.
struct SortPart {
    int32_t lo;
    int32_t hi;
    uint32_t state;
    bool ordered;
};

// The task of the whole sort of table[lo..hi] (0 <= lo <= hi) from the
// generator state given.
inline SortPart wholeSortPart(const Segment* table, int32_t lo, int32_t hi, uint32_t state)
{
    return {lo, hi, state, two_scan::isSorted(table, lo, hi)};
}

// The generator state of a task forked from one whose state is parent, taken
// just after the partition that forks it: a 32-bit avalanche mixer (two
// rounds of xor-shift and odd multiply, a bijection) of parent xor a
// constant. Not a draw, so that the parent's generator advances for its
// pivots only. Mixed, not copied: a copy of the parent's state would make
// the new task draw the very sequence its parent draws next, and two forks
// made one draw apart the same sequence shifted by one.
inline uint32_t forkedState(uint32_t parent)
{
    uint32_t x = parent ^ 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// The rule of forks: a partition whose two parts both hold at least forkAt
// records gives its left part to a task of its own, and the task that made
// it goes on with the right part, its state unchanged.
//
// The left part, not the right, because of the ranges waiting in the table:
// a task's waiting ranges all lie to the right of its current range, and
// the next one is found by searching right from it for marks. A forked left
// part lies to the left of the current range, and the current range moves
// only rightward or within itself, so no other task's records ever lie
// between a task's current range and its marks: the search reads only the
// task's own records, and never takes another task's marks for its own.
// A forked right part would lie in just that place.
namespace two_scan {

template <class Fork>
struct ForkLeft {
    int32_t forkAt;
    const uint32_t& state;
    bool ordered;
    Fork& fork;
    bool operator()(int32_t lo, int32_t j, int32_t i, int32_t hi) const
    {
        if (j - lo + 1 < forkAt || hi - i + 1 < forkAt) return false;
        fork(SortPart{lo, j, forkedState(state), ordered});
        return true;
    }
};

}  // namespace two_scan

// A task's pivot draws: randomBelow on the task's own state.
struct TaskDraw {
    int32_t operator()(uint32_t& state, int32_t n) const { return drawBelow(state, n); }
};

// sortPart with the draw as a parameter, a callable (uint32_t& state,
// int32_t n) that gives what drawBelow(state, n) gives, so that a test can
// count the draws.
template <int32_t Capacity, class Exchange, class Fork, class Draw>
void sortPartWith(Segment* table, SortPart task, int32_t forkAt, Exchange& exchange, Fork& fork, Draw& draw)
{
    uint32_t state = task.state;
    auto drawn = [&state, &draw](int32_t n) { return draw(state, n); };
    two_scan::ForkLeft<Fork> forkLeft{forkAt, state, task.ordered, fork};
    two_scan::partitionLoop<Capacity>(table, task.lo, task.hi, task.ordered, exchange, drawn, forkLeft);
}

// Sorts the task's range as blockSort does, with the rule of forks: each
// left part forked is handed to fork(SortPart), which may queue it or sort
// it at once, as the ranges of the tasks do not overlap; the sorted table
// and each task's exchanges and draws are the same whichever it does, and
// whatever the order in which the tasks are then taken. When no partition
// forks, as when forkAt is above half the task's records, it is blockSort
// from the state task.state: the same draws and the same exchanges.
template <int32_t Capacity, class Exchange, class Fork>
void sortPart(Segment* table, SortPart task, int32_t forkAt, Exchange& exchange, Fork& fork)
{
    TaskDraw draw;
    sortPartWith<Capacity>(table, task, forkAt, exchange, fork, draw);
}

namespace two_scan {

template <class Exchange, class Fork, class Draw>
void forkedReference(Segment* table, int32_t lo, int32_t hi, uint32_t& state, bool ordered, int32_t forkAt,
                     Exchange& exchange, Fork& fork, Draw& draw)
{
    Border pivot = table[lo + draw(state, hi - lo + 1)].left;
    ScanEnds ends = twoScans(table, lo, hi, pivot, exchange);
    bool leftSorted = lo < ends.j;
    bool rightSorted = ends.i < hi;
    if (leftSorted && rightSorted && ends.j - lo + 1 >= forkAt && hi - ends.i + 1 >= forkAt) {
        fork(SortPart{lo, ends.j, forkedState(state), ordered});
        leftSorted = false;
    }
    if (leftSorted) forkedReference(table, lo, ends.j, state, ordered, forkAt, exchange, fork, draw);
    if (rightSorted) forkedReference(table, ends.i, hi, state, ordered, forkAt, exchange, fork, draw);
}

}  // namespace two_scan

// The definition of sortPart: sortSegmentsReference with the rule of forks,
// its pivots drawn by draw (as for sortPartWith) from the task's state, each
// forked left part handed to fork at the partition that makes it. The order
// flag is only passed on: the loop's exchanges are the same either way.
template <class Exchange, class Fork, class Draw>
void sortSegmentsForkedReference(Segment* table, SortPart task, int32_t forkAt, Exchange& exchange, Fork& fork,
                                 Draw& draw)
{
    uint32_t state = task.state;
    two_scan::forkedReference(table, task.lo, task.hi, state, task.ordered, forkAt, exchange, fork, draw);
}
