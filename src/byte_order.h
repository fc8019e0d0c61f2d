// Bytes in memory as words and back, the same on either byte order: a load
// gives the byte at the lowest address in the low bits of the word, a store
// puts the low bits at the lowest address. Every place that takes bytes as a
// word (digits eight at a time, the control bytes of a block, a border's
// bytes, the prompt's index text) goes through these, so that its arithmetic
// is written once. On a little-endian machine they are plain copies; on a
// big-endian one each adds one byte swap.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace byte_order {

inline constexpr bool nativeLittle = std::endian::native == std::endian::little;
static_assert(nativeLittle || std::endian::native == std::endian::big, "bytes ordered one way or the other in a word");

[[gnu::always_inline]] constexpr uint64_t swapped64(uint64_t word) { return __builtin_bswap64(word); }
[[gnu::always_inline]] constexpr uint16_t swapped16(uint16_t word) { return __builtin_bswap16(word); }

// A word kept least significant byte first, as a value, and back (the same
// swap both ways): for arrays of words whose bytes are also read one by one.
[[gnu::always_inline]] constexpr uint64_t littleWord(uint64_t word) { return nativeLittle ? word : swapped64(word); }

[[gnu::always_inline]] inline uint64_t loadLittle64(const void* at)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return nativeLittle ? word : swapped64(word);
}

[[gnu::always_inline]] inline uint16_t loadLittle16(const void* at)
{
    uint16_t word;
    std::memcpy(&word, at, sizeof word);
    return nativeLittle ? word : swapped16(word);
}

[[gnu::always_inline]] inline void storeLittle64(void* at, uint64_t word)
{
    if (!nativeLittle) word = swapped64(word);
    std::memcpy(at, &word, sizeof word);
}

[[gnu::always_inline]] inline void storeLittle16(void* at, uint16_t word)
{
    if (!nativeLittle) word = swapped16(word);
    std::memcpy(at, &word, sizeof word);
}

}  // namespace byte_order
