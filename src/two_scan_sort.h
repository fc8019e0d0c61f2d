// The fast form of the program's quicksort (sort_definition.h): the same
// exchanges in the same order, with the same pivot draws, found a block of
// keys at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "border_order.h"
#include "segments.h"
#include "sort_definition.h"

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
inline BorderKey selectedKey(const Border& border)
{
    uint16_t top = borderSignExponent(border);
    BorderKey magnitude = static_cast<BorderKey>(top & extended_format::exponentMask) << 64 | borderSignificand(border);
    BorderKey negative = -static_cast<int64_t>(top >> extended_format::signPlace);  // all ones or none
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
    bool ascending = borderKey(table[lo].left) < borderKey(table[lo + 1].left);
    int32_t first = ascending ? drawn : lo;
    int32_t second = ascending ? drawn : lo + 1;
    exchange(table[first], table[second]);
    return {ascending ? drawn + 1 : lo + 1, ascending ? drawn - 1 : lo};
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
ScanEnds smallPartition(Segment* table, int32_t lo, BorderKey (&keys)[Count], Exchange& exchange, Draw& draw)
{
    BorderKey pivot = keys[draw(Count)];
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
    BorderKey keys[3] = {selectedKey(table[lo].left), selectedKey(table[lo + 1].left), selectedKey(table[lo + 2].left)};
    ScanEnds ends = smallPartition<3>(table, lo, keys, exchange, draw);
    if (ends.j == lo + 1 || ends.i == lo + 1) {
        int32_t first = ends.j == lo + 1 ? 0 : 1;
        int32_t drawn = draw(2);
        // As pairPartition, by arithmetic: the drawn one with itself when the
        // two are in order, else the two with each other.
        int32_t ascending = keys[first] < keys[first + 1];
        first += drawn & -ascending;
        int32_t second = first + 1 - ascending;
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
    case PivotSign::negative: return partitionRange(table, lo, hi, PivotOrder<PivotSign::negative>(pivot), exchange);
    case PivotSign::zero: return partitionRange(table, lo, hi, PivotOrder<PivotSign::zero>(pivot), exchange);
    case PivotSign::positive: break;
    }
    return partitionRange(table, lo, hi, PivotOrder<PivotSign::positive>(pivot), exchange);
}

// Whether table[lo..hi] is in order of left borders.
inline bool isSorted(const Segment* table, int32_t lo, int32_t hi)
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
    BorderKey pivot = borderKey(table[drawn].left);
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

// The loop of blockSort and sortPart over table[lo..hi]. After a partition
// whose two parts both need sorting, fork(lo, j, i, hi) may take the left
// part table[lo..j] away, saying so by true; the loop then goes on with the
// right part table[i..hi] as if the left one had been sorted. A loop for
// ordered ranges and one for the others, as a range stays what it is.
template <int32_t Capacity, bool Ordered, class Exchange, class Draw, class Fork>
void partitionLoop(Segment* table, int32_t lo, int32_t hi, Exchange& exchange, Draw& draw, Fork& fork)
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
void partitionLoop(Segment* table, int32_t lo, int32_t hi, bool ordered, Exchange& exchange, Draw& draw, Fork& fork)
{
    if (ordered) {
        partitionLoop<Capacity, true>(table, lo, hi, exchange, draw, fork);
    } else {
        partitionLoop<Capacity, false>(table, lo, hi, exchange, draw, fork);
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
    const bool ordered = two_scan::isSorted(table, lo, hi);
    two_scan::NoFork noFork;
    two_scan::partitionLoop<Capacity>(table, lo, hi, ordered, exchange, draw, noFork);
}
