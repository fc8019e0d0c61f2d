// The segments and the program-wide state they live in.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "borders are x87 80-bit extended values (64-bit significand)");

// An extended value kept in its 10 meaningful bytes. A long double object
// takes 16 bytes with 6 of padding; keeping the 10 alone makes a record of two
// borders 20 bytes, which bounds the table's memory for millions of segments.
struct Border {
    unsigned char bytes[10];
};

inline long double loadBorder(const Border& border)
{
    long double value;
    std::memcpy(&value, border.bytes, sizeof border.bytes);
    return value;
}

// One closed segment; every stored segment has left < right.
struct Segment {
    Border left;
    Border right;
};
static_assert(sizeof(Segment) == 20, "a table record carries no padding");

// Writes the borders into the record where it lies. Building a record aside
// and copying it would reload it in pieces other than those it was stored in,
// which stalls the processor once per segment.
inline void storeSegment(Segment& segment, long double left, long double right)
{
    std::memcpy(segment.left.bytes, &left, sizeof segment.left.bytes);
    std::memcpy(segment.right.bytes, &right, sizeof segment.right.bytes);
}

inline Segment makeSegment(long double left, long double right)
{
    Segment segment;
    storeSegment(segment, left, right);
    return segment;
}

// The largest count the table accepts: beyond it the table's size in bytes is
// refused, as it always has been, whatever the memory at hand.
inline constexpr int32_t maxSegmentCount = 89'478'485;

// Program-wide state, alive from start to exit.
extern Segment* segmentTable;  // segmentCount records, in entry order until sorted
extern int32_t segmentCount;
extern bool unionIsSegment;

// Sizes the table once to count zeroed records (count >= 1). Ends the run with
// error 201 above maxSegmentCount and 203 when the memory cannot be had. The
// memory comes zeroed from the allocator, so pages cost nothing until filled.
void sizeSegments(int32_t count);

// Empties the table.
void releaseSegments();
