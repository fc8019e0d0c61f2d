// The segments and the program-wide state they live in.
#pragma once

#include <cstdint>
#include <cstring>

#include "byte_order.h"
#include "extended_format.h"

// A border: the bits of an 80-bit extended value (64-bit significand with its
// explicit integer bit, then the sign bit over the 15-bit biased exponent;
// their numbers are in extended_format.h), kept in its 10 meaningful bytes:
// the significand in bytes 0-7, the sign-and-exponent word in bytes 8-9, each
// least significant byte first on every machine (so byte 9 holds the sign bit
// over the exponent's top seven bits; 1.0 is 00 00 00 00 00 00 00 80 FF 3F).
// Keeping the 10 alone makes a record of two borders 20 bytes, which bounds the table's memory for millions of
// segments. Every border the program makes is finite and canonical: the
// significand's top bit is set exactly when the exponent is not zero.
struct Border {
    unsigned char bytes[10];
};

inline Border makeBorder(uint16_t signExponent, uint64_t significand)
{
    Border border;
    byte_order::storeLittle64(border.bytes, significand);
    byte_order::storeLittle16(border.bytes + 8, signExponent);
    return border;
}

inline uint64_t borderSignificand(const Border& border) { return byte_order::loadLittle64(border.bytes); }

inline uint16_t borderSignExponent(const Border& border) { return byte_order::loadLittle16(border.bytes + 8); }

// One closed segment; every stored segment has left < right.
struct Segment {
    Border left;
    Border right;
};
static_assert(sizeof(Segment) == 20, "a table record carries no padding");

// Writes the borders into the record where it lies. Building a record aside
// and copying it would reload it in pieces other than those it was stored in,
// which stalls the processor once per segment.
inline void storeSegment(Segment& segment, const Border& left, const Border& right)
{
    std::memcpy(segment.left.bytes, left.bytes, sizeof left.bytes);
    std::memcpy(segment.right.bytes, right.bytes, sizeof right.bytes);
}

// The largest count the table accepts: a larger one is refused whatever the
// memory at hand, a smaller one only when its memory cannot be had.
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
