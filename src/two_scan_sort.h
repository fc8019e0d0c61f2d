// The program's quicksort, twice: the two-scan loop that defines it, and a
// fast form that makes the same exchanges in the same order, with the same
// pivot draws. Both take the exchange as a parameter so that a test can
// record the exchanges while the program inlines a plain one, and the draw,
// a callable giving a uniform int32_t in 0..n-1 for n >= 1, so that the sort
// stays below the module that owns the program's generator.
//
// Beside them the same sort cut into tasks that threads may take apart:
// sortTask, fast, and sortSegmentsForkedReference, the loop with the same
// rule of forks, each task drawing from a generator state of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "border_order.h"
#include "random_draw.h"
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

// The fast form rests on one fact about the loop above. On the contents of
// the range when a partition starts, call "up stops" the positions whose key
// is not below the pivot, in ascending order, and "down stops" those whose
// key is not above it, in descending order. The loop exchanges the k-th up
// stop with the k-th down stop for k = 1, 2, ... while the first is not past
// the second: between the last exchanged pair nothing has been touched, and
// the exchanged records stop the next scans. The final i and j are where the
// two scans stop after the last exchange (i = j + 2 after an exchange of a
// record with itself).
//
// So the stops can be found a block at a time without a branch per key:
// classify a block from each end into a list of stop offsets and exchange the
// pairs; a block whose stops are used up is followed by the next one from its
// end. While the blocks of the two ends do not overlap every pair is a real
// exchange. What is left in the middle, under two blocks' worth, is finished
// by listing both kinds of stops over it; a whole range that short is
// partitioned the same way with its stops as bit masks.
namespace two_scan {

inline constexpr int32_t blockSize = 64;

// borderKey without a branch on the sign, which follows the data: the
// magnitude negated, when the border is negative, by complement and increment.
inline BorderBits selectedKey(const Border& border)
{
    uint16_t top = borderSignExponent(border);
    BorderBits magnitude = static_cast<BorderBits>(top & extended_format::exponentMask) << 64 | borderSignificand(border);
    BorderBits negative = -static_cast<int64_t>(top >> extended_format::signPlace);  // all ones or none
    return (magnitude ^ negative) - negative;
}

// The partition from the point where table[first..last] (fewer than
// 2 * blockSize records) holds the next stops of both scans: every key
// between the last exchange on the left and first is below the pivot, every
// key between last and the last exchange on the right is above it.
template <class Order, class Exchange>
ScanEnds finishPartition(Segment* table, int32_t first, int32_t last, const Order& order, Exchange& exchange)
{
    // up[] ascending from up[0]; down[] ascending from down[1], read from its
    // end; the entries past either end stop the pairing.
    int32_t up[2 * blockSize + 1];
    int32_t down[2 * blockSize + 1];
    ptrdiff_t ups = 0;
    ptrdiff_t downs = 0;
    down[0] = first - 1;  // below every up stop
    for (int32_t p = first; p <= last; ++p) {
        up[ups] = p;
        down[downs + 1] = p;
        ups += !order.below(table[p].left);
        downs += !order.above(table[p].left);
    }
    up[ups] = last + 1;  // above every down stop
    ptrdiff_t k = 0;
    for (; up[k] <= down[downs - k]; ++k) exchange(table[up[k]], table[down[downs - k]]);
    // Without an exchange here the scans run on to last + 1 and first - 1,
    // whose keys are above and below the pivot, or are the last exchanged
    // records.
    int32_t left = first - 1;
    int32_t right = last + 1;
    if (k > 0) {
        left = up[k - 1];
        right = down[downs - k + 1];
        if (left == right) return {left + 1, right - 1};
    }
    return {std::min(up[k], right), std::max(down[downs - k], left)};
}

// The same partition for a whole range of up to maskRange records, with the
// stops kept as bits: bit p of ups when table[lo + p] stops the up scan, bit
// p + 1 of downs when it stops the down scan. The k-th lowest up bit pairs
// with the k-th highest down bit, as in finishPartition, without a branch per
// key; this is where most partitions are, and at their sizes the loop's
// unforeseen stops cost more than classifying every key twice. The pivot lies
// in the range, so the first up stop is not past the first down stop and
// there is an exchange.
inline constexpr int32_t maskRange = 63;

// Stops kept as bits, as maskPartition keeps them, and the next pair of them:
// up, the lowest up bit, and down, the highest down bit less one. Taking the
// pair clears both bits and finds the next.
struct StopBits {
    uint64_t ups;
    uint64_t downs;
    int32_t up;
    int32_t down;
};

constexpr StopBits stopBits(uint64_t ups, uint64_t downs)
{
    return {ups, downs, __builtin_ctzll(ups), 62 - __builtin_clzll(downs)};
}

constexpr void takePair(StopBits& stops)
{
    stops.ups &= stops.ups - 1;
    stops.downs ^= uint64_t{1} << (stops.down + 1);
    stops.up = __builtin_ctzll(stops.ups);
    stops.down = 62 - __builtin_clzll(stops.downs);
}

// Where the scans stop once the stops left have crossed, after the last
// pair exchanged, lastUp with lastDown: past it both ways when it was one
// record exchanged with itself.
constexpr ScanEnds endsAfterPairs(const StopBits& stops, int32_t lastUp, int32_t lastDown)
{
    if (lastUp == lastDown) return {lastUp + 1, lastUp - 1};
    return {std::min(stops.up, lastDown), std::max(stops.down, lastUp)};
}

// The partition from bits itself. Bounded: the pivot need not lie in the
// range (a stripe of a shared partition, striped_partition.h). The scans then
// stop at the range's ends, and there may be no exchange at all: the first up
// stop past the last down stop, or either kind missing.
template <bool Bounded = false, class Order, class Exchange>
ScanEnds maskPartition(Segment* table, int32_t lo, int32_t hi, const Order& order, Exchange& exchange)
{
    int32_t count = hi - lo + 1;
    uint64_t ups = 1;  // the position past the range, above every down stop
    uint64_t downs = 0;
    // From the top down, so that each key's bit goes in by a shift of one
    // rather than of a count.
    for (int32_t p = count - 1; p >= 0; --p) {
        ups = ups * 2 + !order.below(table[lo + p].left);
        downs = downs * 2 + !order.above(table[lo + p].left);
    }
    downs = downs * 2 + 1;  // bit 0 is the position before the range, below every up stop
    StopBits stops = stopBits(ups, downs);
    if constexpr (Bounded) {
        if (stops.up > stops.down) return {lo + stops.up, lo + stops.down};
    }
    int32_t lastUp;
    int32_t lastDown;
    do {
        exchange(table[lo + stops.up], table[lo + stops.down]);
        lastUp = stops.up;
        lastDown = stops.down;
        takePair(stops);
    } while (stops.up <= stops.down);
    ScanEnds ends = endsAfterPairs(stops, lastUp, lastDown);
    return {lo + ends.i, lo + ends.j};
}

// The stops of the block of blockSize records that starts at base and runs
// up (Up) or down from it: their offsets from base, ascending, and their
// count. An up stop's key is not below the pivot, a down stop's not above it.
template <bool Up, class Order>
[[gnu::always_inline]] inline ptrdiff_t classifyBlock(const Segment* base, const Order& order,
                                                      uint8_t (&offsets)[blockSize])
{
    ptrdiff_t stops = 0;
#pragma GCC unroll 8
    for (ptrdiff_t k = 0; k < blockSize; ++k) {
        offsets[stops] = static_cast<uint8_t>(k);
        stops += Up ? !order.below(base[k].left) : !order.above(base[-k].left);
    }
    return stops;
}

// Bounded as for maskPartition: the blocks below need no stop in the range,
// as they pair only the stops they find and the finish pairs nothing when
// none are left.
template <bool Bounded = false, class Order, class Exchange>
ScanEnds partitionRange(Segment* table, int32_t lo, int32_t hi, const Order& order, Exchange& exchange)
{
    if (hi - lo < maskRange) return maskPartition<Bounded>(table, lo, hi, order, exchange);
    uint8_t upOffsets[blockSize];
    uint8_t downOffsets[blockSize];
    Segment* upBase = table + lo;  // upOffsets count up from here, downOffsets down from downBase
    Segment* downBase = table + hi;
    ptrdiff_t upFirst = 0;
    ptrdiff_t ups = 0;
    ptrdiff_t downFirst = 0;
    ptrdiff_t downs = 0;
    Segment* a = table + lo;  // a..b is not classified yet
    Segment* b = table + hi;
    for (;;) {
        if (ups == 0) {
            if (b - a + 1 < blockSize) break;
            upBase = a;
            upFirst = 0;
            ups = classifyBlock</*Up=*/true>(a, order, upOffsets);
            a += blockSize;
        }
        if (downs == 0) {
            if (b - a + 1 < blockSize) break;
            downBase = b;
            downFirst = 0;
            downs = classifyBlock</*Up=*/false>(b, order, downOffsets);
            b -= blockSize;
        }
        ptrdiff_t pairs = std::min(ups, downs);
        if (pairs == blockSize) {  // two whole blocks of stops, as with many equal keys
            for (ptrdiff_t k = 0; k < blockSize; ++k) exchange(upBase[k], downBase[-k]);
        } else {
            for (ptrdiff_t k = 0; k < pairs; ++k) {
                exchange(upBase[upOffsets[upFirst + k]], downBase[-ptrdiff_t{downOffsets[downFirst + k]}]);
            }
        }
        upFirst += pairs;
        ups -= pairs;
        downFirst += pairs;
        downs -= pairs;
    }
    Segment* first = ups > 0 ? upBase + upOffsets[upFirst] : a;
    Segment* last = downs > 0 ? downBase - downOffsets[downFirst] : b;
    return finishPartition(table, static_cast<int32_t>(first - table), static_cast<int32_t>(last - table), order,
                           exchange);
}

// One partition of two records, the most frequent range of all. The drawn
// record stops both scans. If the other one also stops them (not in order,
// or equal) the two are exchanged, and the scans cross; otherwise the drawn
// one is exchanged with itself, and the scans pass it.
template <class Exchange, class Draw>
ScanEnds pairPartition(Segment* table, int32_t lo, Exchange& exchange, Draw& draw)
{
    int32_t drawn = lo + draw(2);
    // Selects, not branches: which case it is follows the data.
    bool inOrder = borderKey(table[lo].left) < borderKey(table[lo + 1].left);
    int32_t first = inOrder ? drawn : lo;
    int32_t second = inOrder ? drawn : lo + 1;
    exchange(table[first], table[second]);
    return {inOrder ? drawn + 1 : lo + 1, inOrder ? drawn - 1 : lo};
}

// The partition of a range of Count records (3 here), planned ahead for every
// classification: bit p of the index when record p stops the up scan, bit
// Count + p when it stops the down scan. A plan lists the exchanges as
// maskPartition finds them, at most two, and the ends; it is made by the same
// pairing of stops, once, when the program is compiled. So the partition
// takes no loop, and the one branch left, on a second exchange, is known as
// soon as the keys are classified.
struct SmallPlan {
    int8_t exchanges;
    int8_t up[2];
    int8_t down[2];
    int8_t i;
    int8_t j;
};

// Two exchanges at most: a third would need three up stops before three down
// stops counted from the right, more than four records hold (a plan with a
// third would not compile, its index out of bounds).
template <int32_t Count>
constexpr std::array<SmallPlan, 1 << 2 * Count> smallPlans()
{
    static_assert(Count <= 4, "a plan holds two exchanges");
    std::array<SmallPlan, 1 << 2 * Count> plans{};
    for (uint32_t index = 0; index < plans.size(); ++index) {
        // As maskPartition: the position past the range above every down
        // stop, the one before it below every up stop.
        uint64_t ups = (index & ((1u << Count) - 1)) | 1u << Count;
        uint64_t downs = uint64_t{index >> Count} << 1 | 1;
        SmallPlan& plan = plans[index];
        StopBits stops = stopBits(ups, downs);
        int32_t lastUp = -1;
        int32_t lastDown = -1;
        // A classification with no stop of the pivot's own never occurs and
        // is left with no exchange.
        while (stops.up <= stops.down) {
            plan.up[plan.exchanges] = static_cast<int8_t>(stops.up);
            plan.down[plan.exchanges] = static_cast<int8_t>(stops.down);
            ++plan.exchanges;
            lastUp = stops.up;
            lastDown = stops.down;
            takePair(stops);
        }
        ScanEnds ends = endsAfterPairs(stops, lastUp, lastDown);
        plan.i = static_cast<int8_t>(ends.i);
        plan.j = static_cast<int8_t>(ends.j);
    }
    return plans;
}

template <int32_t Count>
inline constexpr std::array<SmallPlan, 1 << 2 * Count> smallPlan = smallPlans<Count>();

template <int32_t Count, class Exchange, class Draw>
ScanEnds smallPartition(Segment* table, int32_t lo, BorderBits (&keys)[Count], Exchange& exchange, Draw& draw)
{
    BorderBits pivot = keys[draw(Count)];
    uint32_t index = 0;
    for (int32_t p = 0; p < Count; ++p) {
        index |= uint32_t{!(keys[p] < pivot)} << p;
        index |= uint32_t{!(pivot < keys[p])} << (Count + p);
    }
    const SmallPlan& plan = smallPlan<Count>[index];
    exchange(table[lo + plan.up[0]], table[lo + plan.down[0]]);
    std::swap(keys[plan.up[0]], keys[plan.down[0]]);
    if (plan.exchanges > 1) {
        exchange(table[lo + plan.up[1]], table[lo + plan.down[1]]);
        std::swap(keys[plan.up[1]], keys[plan.down[1]]);
    }
    return {lo + plan.i, lo + plan.j};
}

// The whole sort of three records, the next most frequent range after two:
// each part its partition leaves has at most two records (the first exchange
// already moves both scans inward), and a part of two, at most one, is
// partitioned here as pairPartition does, its partition the last. So the
// range leaves no parts.
template <class Exchange, class Draw>
ScanEnds tripleSort(Segment* table, int32_t lo, Exchange& exchange, Draw& draw)
{
    BorderBits keys[3] = {selectedKey(table[lo].left), selectedKey(table[lo + 1].left), selectedKey(table[lo + 2].left)};
    ScanEnds ends = smallPartition<3>(table, lo, keys, exchange, draw);
    if (ends.j == lo + 1 || ends.i == lo + 1) {
        int32_t first = ends.j == lo + 1 ? 0 : 1;
        int32_t drawn = draw(2);
        // As pairPartition, by arithmetic: the drawn one with itself when the
        // two are in order, else the two with each other.
        int32_t inOrder = keys[first] < keys[first + 1];
        first += drawn & -inOrder;
        int32_t second = first + 1 - inOrder;
        exchange(table[lo + first], table[lo + second]);
    }
    return {lo + 3, lo - 1};
}

// One partition of table[lo..hi], with its pivot drawn; three records are
// sorted whole.
template <class Exchange, class Draw>
ScanEnds partition(Segment* table, int32_t lo, int32_t hi, Exchange& exchange, Draw& draw)
{
    if (hi - lo == 1) return pairPartition(table, lo, exchange, draw);
    if (hi - lo == 2) return tripleSort(table, lo, exchange, draw);
    Border pivot = table[lo + draw(hi - lo + 1)].left;
    switch (pivotSign(pivot)) {
    case PivotSign::negative:
        return partitionRange(table, lo, hi, PivotOrder<PivotSign::negative>(pivot), exchange);
    case PivotSign::zero:
        return partitionRange(table, lo, hi, PivotOrder<PivotSign::zero>(pivot), exchange);
    case PivotSign::positive:
        break;
    }
    return partitionRange(table, lo, hi, PivotOrder<PivotSign::positive>(pivot), exchange);
}

// Whether table[lo..hi] is in order of left borders.
inline bool inOrder(const Segment* table, int32_t lo, int32_t hi)
{
    for (int32_t k = lo; k < hi; ++k) {
        if (borderLess(table[k + 1].left, table[k].left)) return false;
    }
    return true;
}

// One partition of table[lo..hi] when the range is in order. The up scan
// stops first at the first key equal to the pivot and the down scan at the
// last, the ends of the run of equal keys around the drawn record, and the
// stops that follow are that run's next records inward: so the exchanges pair
// the run's ends inward and no others, and leave both parts in order.
template <class Exchange, class Draw>
ScanEnds orderedPartition(Segment* table, int32_t lo, int32_t hi, Exchange& exchange, Draw& draw)
{
    int32_t drawn = lo + draw(hi - lo + 1);
    BorderBits pivot = borderKey(table[drawn].left);
    int32_t i = lo;
    int32_t j = hi;
    // With both ends equal to the pivot, so is all between.
    if (borderKey(table[lo].left) != pivot || borderKey(table[hi].left) != pivot) {
        i = drawn;
        j = drawn;
        while (i > lo && borderKey(table[i - 1].left) == pivot) --i;
        while (j < hi && borderKey(table[j + 1].left) == pivot) ++j;
    }
    do {
        exchange(table[i], table[j]);
        ++i;
        --j;
    } while (i <= j);
    return {i, j};
}

// A range set aside is marked in the table by exchanging the borders of its
// first and last records: with left < right in every record, a record whose
// left border is the larger is a mark.
inline void flipBorders(Segment& segment) { std::swap(segment.left, segment.right); }

inline bool flipped(const Segment& segment) { return borderLess(segment.right, segment.left); }

}  // namespace two_scan

namespace two_scan {

// The one-thread sort: no part is taken away.
struct NoFork {
    bool operator()(int32_t, int32_t, int32_t, int32_t) const { return false; }
};

// The loop of blockSort and sortTask over table[lo..hi]. After a partition
// whose two parts both need sorting, fork(lo, j, i, hi) may take the left
// part table[lo..j] away, saying so by true; the loop then goes on with the
// right part table[i..hi] as if the left one had been sorted. A loop for
// ordered ranges and one for the others, as a range stays what it is.
template <int32_t Capacity, bool Ordered, class Exchange, class Draw, class Fork>
void sortParts(Segment* table, int32_t lo, int32_t hi, Exchange& exchange, Draw& draw, Fork& fork)
{
    struct Range {
        int32_t lo;
        int32_t hi;
    };
    Range waiting[Capacity];
    int32_t held = 0;
    int32_t marked = 0;
    for (;;) {
        ScanEnds ends;
        if constexpr (Ordered) {
            ends = orderedPartition(table, lo, hi, exchange, draw);
        } else {
            ends = partition(table, lo, hi, exchange, draw);
        }
        if (lo < ends.j) {
            if (ends.i < hi) {
                if (fork(lo, ends.j, ends.i, hi)) {
                    lo = ends.i;
                    continue;
                }
                if (held == Capacity) {
                    for (const Range& range : waiting) {
                        flipBorders(table[range.lo]);
                        flipBorders(table[range.hi]);
                    }
                    marked += held;
                    held = 0;
                }
                waiting[held++] = {ends.i, hi};
            }
            hi = ends.j;
        } else if (ends.i < hi) {
            lo = ends.i;
        } else if (held > 0) {
            --held;
            lo = waiting[held].lo;
            hi = waiting[held].hi;
        } else if (marked > 0) {
            --marked;
            lo = hi + 1;
            while (!flipped(table[lo])) ++lo;
            hi = lo + 1;
            while (!flipped(table[hi])) ++hi;
            flipBorders(table[lo]);
            flipBorders(table[hi]);
        } else {
            return;
        }
    }
}

template <int32_t Capacity, class Exchange, class Draw, class Fork>
void sortParts(Segment* table, int32_t lo, int32_t hi, bool ordered, Exchange& exchange, Draw& draw, Fork& fork)
{
    if (ordered) {
        sortParts<Capacity, true>(table, lo, hi, exchange, draw, fork);
    } else {
        sortParts<Capacity, false>(table, lo, hi, exchange, draw, fork);
    }
}

}  // namespace two_scan

// The same sort as sortSegmentsReference: the partitions in the same order, the left
// part before the right, so the draws and exchanges are the same.
//
// The right parts still to sort wait on a stack of Capacity ranges, without
// recursion. Their number is the number of left turns on the current path,
// which nothing but the draws bounds (up to half the records). When the
// stack is full, its ranges move into the table: each is marked by its first
// and last record (flipBorders), and as all waiting ranges lie to the right
// of the one being sorted, in the order they will be taken, the next one is
// found by searching right for two marks. So memory stays at Capacity ranges
// whatever the draws; this relies on left < right in every record.
template <int32_t Capacity, class Exchange, class Draw>
void blockSort(Segment* table, int32_t lo, int32_t hi, Exchange& exchange, Draw& draw)
{
    // Ordered input (ascending, or all keys equal) stays in order through
    // every partition, whose stops it then gives without a scan.
    const bool ordered = two_scan::inOrder(table, lo, hi);
    two_scan::NoFork noFork;
    two_scan::sortParts<Capacity>(table, lo, hi, ordered, exchange, draw, noFork);
}

// A part of the sort that a thread can take on its own: table[lo..hi], its
// pivots drawn from its own generator state. ordered says whether the range
// the sort began with was in order, as every part of it then is.
struct SortTask {
    int32_t lo;
    int32_t hi;
    uint32_t state;
    bool ordered;
};

// The task of the whole sort of table[lo..hi] (0 <= lo <= hi) from the
// generator state given.
inline SortTask wholeSortTask(const Segment* table, int32_t lo, int32_t hi, uint32_t state)
{
    return {lo, hi, state, two_scan::inOrder(table, lo, hi)};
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
        fork(SortTask{lo, j, forkedState(state), ordered});
        return true;
    }
};

}  // namespace two_scan

// A task's pivot draws: randomBelow on the task's own state.
struct TaskDraw {
    int32_t operator()(uint32_t& state, int32_t n) const { return randomBelow(state, n); }
};

// sortTask with the draw as a parameter, a callable (uint32_t& state,
// int32_t n) that gives what randomBelow(state, n) gives, so that a test can
// count the draws.
template <int32_t Capacity, class Exchange, class Fork, class Draw>
void sortTaskWith(Segment* table, SortTask task, int32_t forkAt, Exchange& exchange, Fork& fork, Draw& draw)
{
    uint32_t state = task.state;
    auto drawn = [&state, &draw](int32_t n) { return draw(state, n); };
    two_scan::ForkLeft<Fork> forkLeft{forkAt, state, task.ordered, fork};
    two_scan::sortParts<Capacity>(table, task.lo, task.hi, task.ordered, exchange, drawn, forkLeft);
}

// Sorts the task's range as blockSort does, with the rule of forks: each
// left part forked is handed to fork(SortTask), which may queue it or sort
// it at once, as the ranges of the tasks do not overlap; the sorted table
// and each task's exchanges and draws are the same whichever it does, and
// whatever the order in which the tasks are then taken. When no partition
// forks, as when forkAt is above half the task's records, it is blockSort
// from the state task.state: the same draws and the same exchanges.
template <int32_t Capacity, class Exchange, class Fork>
void sortTask(Segment* table, SortTask task, int32_t forkAt, Exchange& exchange, Fork& fork)
{
    TaskDraw draw;
    sortTaskWith<Capacity>(table, task, forkAt, exchange, fork, draw);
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
        fork(SortTask{lo, ends.j, forkedState(state), ordered});
        leftSorted = false;
    }
    if (leftSorted) forkedReference(table, lo, ends.j, state, ordered, forkAt, exchange, fork, draw);
    if (rightSorted) forkedReference(table, ends.i, hi, state, ordered, forkAt, exchange, fork, draw);
}

}  // namespace two_scan

// The definition of sortTask: sortSegmentsReference with the rule of forks,
// its pivots drawn by draw (as for sortTaskWith) from the task's state, each
// forked left part handed to fork at the partition that makes it. The order
// flag is only passed on: the loop's exchanges are the same either way.
template <class Exchange, class Fork, class Draw>
void sortSegmentsForkedReference(Segment* table, SortTask task, int32_t forkAt, Exchange& exchange, Fork& fork,
                                 Draw& draw)
{
    uint32_t state = task.state;
    two_scan::forkedReference(table, task.lo, task.hi, state, task.ordered, forkAt, exchange, fork, draw);
}
