// Ordering the segments and deciding whether their union is one segment.
#pragma once

#include <cstdint>

#include "segments.h"
#include "striped_partition.h"

// Seeds the generator from the high-resolution clock, or the millisecond tick
// when that cannot be read.
void seedRandom();

// A draw uniform over 0..n-1, for n >= 1.
int32_t randomBelow(int32_t n);

// Sorts table[lo..hi] in place by left border (0 <= lo <= hi); nothing outside
// that range is read or written. Quicksort with a random pivot and two scans
// that both stop on keys equal to the pivot, so many equal keys still split
// evenly; its exchanges are those of sortSegmentsReference (two_scan_sort.h), found a
// block at a time. Records with equal left borders end in no defined order.
// Every record must have left < right, as the dialogue stores them.
//
// Where this process may use more than one processor, a table of at least
// 2 * sortForkAt records is sorted by sortSegmentsOnHelpers instead, on all
// of them; records with equal left borders may then end in another order.
void sortSegments(Segment* table, int32_t lo, int32_t hi);

// Parts of at least this many records become tasks of their own where the
// sort runs on the helper threads (sortPart, two_scan_sort.h).
inline constexpr int32_t sortForkAt = 1 << 16;

// Ranges of at least sortShare.shareAt records are partitioned by all the
// threads together (striped_partition.h), in stripes of whole blocks.
inline constexpr ShareRule sortShare{1 << 21, 4096, maxStripes};

// The sort on this thread and up to helpers helper threads (pool.h), from the
// generator state given: the ranges the rule shares are partitioned by all
// the threads level by level, and the ranges left sorted as tasks with the
// rule of forks at forkAt. The sorted table is one function of the table, the
// state, the rule and forkAt, whatever the number of helpers and the order in
// which they take the work: that of sortSegmentsSharedReference.
void sortSegmentsOnHelpers(Segment* table, int32_t lo, int32_t hi, uint32_t state, int32_t forkAt,
                           const ShareRule& share, int helpers);

// The same with the program's rule, sortShare.
void sortSegmentsOnHelpers(Segment* table, int32_t lo, int32_t hi, uint32_t state, int32_t forkAt, int helpers);

// Whether the union of the count >= 1 segments, sorted by left border, is one
// segment. Closed segments: touching ones are joined. The sweep stops at the
// first gap; on a table of 2 * sweepPartAt records or more, where helper
// threads run (pool.h), it is checkUnionOnHelpers.
bool checkUnion(const Segment* table, int32_t count);

// From this many records on, the sweep is shared out in parts of at least
// sweepPartAt where helpers run: it reads the whole table once, and one
// thread reads it at a fraction of what the memory gives many.
inline constexpr int32_t sweepPartAt = 1 << 19;

// The shared sweep: table[0..count) in parts of at least partAt records (at
// most maxJobTasks of them, at least one), each swept on its own by a helper
// or this thread; the parts joined in order give checkUnion's verdict.
bool checkUnionOnHelpers(const Segment* table, int32_t count, int32_t partAt);

// The same sweep as it reads, border against border: the definition that
// checkUnion is held to.
bool checkUnionReference(const Segment* table, int32_t count);
