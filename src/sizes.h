// Sizes in bytes of what the program allocates, computed so that they cannot
// wrap where size_t has 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// No block the allocator gives can be larger: pointer differences within it
// must fit in ptrdiff_t.
inline constexpr size_t largestBlock = PTRDIFF_MAX;

// The capacity of the buffer of an answer that grows from length to
// length + size bytes: capacity (or first, before the buffer exists), doubled
// until it holds them, or the largest block when a doubling would pass that.
// 0 when no block can hold them.
constexpr size_t answerCapacity(size_t capacity, size_t first, size_t length, size_t size)
{
    if (length > largestBlock || size > largestBlock - length) return 0;
    size_t needed = length + size;
    size_t grown = capacity == 0 ? first : capacity;
    while (grown < needed) grown = grown > largestBlock / 2 ? largestBlock : grown * 2;
    return grown;
}
