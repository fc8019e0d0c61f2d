// Where the bytes that end or change an answer lie: LF ends it, CR is dropped
// from it, 0x1A ends it and the rest of its line. The console marks them over
// a whole block of input at once, 64 bytes to a word of bits, so that finding
// where an answer ends is a count of zero bits.
//
// controlBitsReference is the definition; the others compute the same word faster
// and a test holds them equal to it. controlBits is the fastest one the target
// was compiled for.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr size_t controlBlock = 64;  // bytes a word of bits covers

constexpr bool isControl(char c) { return c == '\n' || c == '\r' || c == 0x1A; }

// Bit k is set when data[k] is LF, CR or 0x1A, for k in [0, 64).
inline uint64_t controlBitsReference(const char* data)
{
    uint64_t bits = 0;
    for (size_t k = 0; k < controlBlock; ++k) bits |= uint64_t{isControl(data[k])} << k;
    return bits;
}

// Eight bytes to a 64-bit word. A byte equal to the wanted one becomes zero
// after the exclusive or; adding 0x7F to its low seven bits carries into the
// top bit for every byte but zero, so with the byte's own top bit the top bit
// is clear exactly for the zero bytes, and no carry crosses into a neighbour.
inline uint64_t controlBitsWords(const char* data)
{
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
    auto zeroBytes = [](uint64_t word) { return ~(((word & low7) + low7) | word) & ~low7; };
    uint64_t bits = 0;
    for (size_t at = 0; at < controlBlock; at += 8) {
        uint64_t word = byte_order::loadLittle64(data + at);
        uint64_t hits = zeroBytes(word ^ ones * '\n') | zeroBytes(word ^ ones * '\r') | zeroBytes(word ^ ones * 0x1A);
        // The top bits of the eight bytes, gathered into eight bits in byte
        // order (the byte at the lowest address first, as loadLittle64 gives
        // it): the partial products never share a bit.
        uint64_t gathered = ((hits >> 7) * 0x0102040810204080) >> 56;
        bits |= gathered << at;
    }
    return bits;
}

#if defined(__SSE2__)
inline uint64_t controlBitsSse2(const char* data)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i sub = _mm_set1_epi8(0x1A);
    uint64_t bits = 0;
    for (size_t at = 0; at < controlBlock; at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                                    _mm_cmpeq_epi8(block, sub));
        bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << at;
    }
    return bits;
}
#endif

inline uint64_t controlBits(const char* data)
{
#if defined(__SSE2__)
    return controlBitsSse2(data);
#else
    return controlBitsWords(data);
#endif
}

// The marks of a block of input: bit k of word k / 64 (bit k % 64) is set
// when byte k is a control byte. Each word is kept least significant byte
// first on every machine (byte_order::littleWord), so that the eight bytes
// from any byte of the array are the marks in order. The rule of an end: the
// bits are right below it, and clear from it to the end of the word after the
// one holding it, so that 64 bits loaded from any position up to the end show
// nothing beyond the bytes.

// The 64 marks from position from on, the first in the lowest bit.
inline uint64_t marksFrom(const uint64_t* marks, size_t from)
{
    return byte_order::loadLittle64(reinterpret_cast<const unsigned char*>(marks) + from / 8) >> from % 8;
}

// The first control byte in [from, end), or end; from <= end. By the rule of
// an end no mark is found at or past it.
inline size_t nextControl(const uint64_t* marks, size_t from, size_t end)
{
    if (uint64_t near = marksFrom(marks, from)) return from + static_cast<size_t>(std::countr_zero(near));
    size_t word = from / controlBlock;
    uint64_t bits = byte_order::littleWord(marks[word]) & ~uint64_t{0} << from % controlBlock;
    while (bits == 0) {
        if (++word * controlBlock >= end) return end;
        bits = byte_order::littleWord(marks[word]);
    }
    return word * controlBlock + static_cast<size_t>(std::countr_zero(bits));
}

// The first LF in [from, end), or end.
inline size_t nextLineFeed(const char* bytes, const uint64_t* marks, size_t from, size_t end)
{
    for (size_t at = nextControl(marks, from, end); at < end; at = nextControl(marks, at + 1, end)) {
        if (bytes[at] == '\n') return at;
    }
    return end;
}

// The one rule for an answer that can be handed out as it stands, with no
// read and no byte written: from its first byte at from, it ends in LF, or
// in CR LF, before end, and holds no other control byte. Its end (where its
// LF or CR is) and where the next answer starts; both are end when it
// cannot (a line not complete yet, a CR inside it, a 0x1A, or from == end).
struct PlainAnswer {
    size_t end;
    size_t next;
};

inline PlainAnswer plainAnswerAt(const char* bytes, const uint64_t* marks, size_t from, size_t end)
{
    size_t at = nextControl(marks, from, end);
    if (at < end) {
        if (bytes[at] == '\n') return {at, at + 1};
        if (bytes[at] == '\r' && at + 1 < end && bytes[at + 1] == '\n') return {at, at + 2};
    }
    return {end, end};
}

// Any line whose LF lies before end, from its first byte at from, as the
// console hands out its answer one read at a time: the answer is the bytes
// before the line's first 0x1A (or its LF), every CR dropped; the next
// answer starts after the LF. cut is where the answer's bytes end, plain
// whether they hold no CR (then they are the answer as they stand), next
// where the next line starts; cut is end when the line's LF is not before
// end.
struct CompleteLine {
    size_t cut;
    size_t next;
    bool plain;
};

inline CompleteLine completeLineAt(const char* bytes, const uint64_t* marks, size_t from, size_t end)
{
    PlainAnswer fast = plainAnswerAt(bytes, marks, from, end);
    if (fast.end != end) return {fast.end, fast.next, true};
    bool plain = true;
    for (size_t at = nextControl(marks, from, end); at < end; at = nextControl(marks, at + 1, end)) {
        if (bytes[at] == '\r') {
            plain = false;
            continue;
        }
        size_t lineFeed = bytes[at] == '\n' ? at : nextLineFeed(bytes, marks, at, end);
        if (lineFeed == end) break;
        return {at, lineFeed + 1, plain};
    }
    return {end, end, false};
}
