// Borders to and from long double, for tests and benchmarks that build or
// check values with the compiler's 80-bit arithmetic, where long double is
// that format. The program itself never uses long double.
#pragma once

#include <cfloat>
#include <cstring>

#include "segments.h"

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384, "long double is the 80-bit extended format here");

inline Border borderOf(long double value)
{
    Border border;
    std::memcpy(border.bytes, &value, sizeof border.bytes);
    return border;
}

inline long double valueOf(const Border& border)
{
    long double value = 0;
    std::memcpy(&value, border.bytes, sizeof border.bytes);
    return value;
}

inline Segment segmentOf(long double left, long double right) { return makeSegment(borderOf(left), borderOf(right)); }
