// The program's generator as a pure function of a 32-bit state: the
// program-wide generator (analysis.cpp) advances one such state, each task of
// the sort (two_scan_sort.h) its own.
#pragma once

#include <cstdint>

// A 32-bit linear congruential step (full period modulo 2^32); its high bits
// are the ones used.
inline uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// A draw uniform over 0..n-1, for n >= 1, advancing state.
inline int32_t drawBelow(uint32_t& state, int32_t n)
{
    // Multiply-shift with rejection of the few low products that would make
    // some results more likely than others.
    uint32_t range = static_cast<uint32_t>(n);
    uint64_t product = uint64_t{nextRandom(state)} * range;
    if (static_cast<uint32_t>(product) < range) {
        uint32_t threshold = (0u - range) % range;
        while (static_cast<uint32_t>(product) < threshold) product = uint64_t{nextRandom(state)} * range;
    }
    return static_cast<int32_t>(product >> 32);
}
