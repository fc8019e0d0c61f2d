// The sizes of an answer's buffer: they grow by doubling and never wrap.
#include "sizes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The growth of an answer's buffer near the end of the address space, where
// doubling or adding would wrap in 32 bits (and in 64, at their own end).
TEST(AnswerCapacity, GrowsByDoublingUpToTheLargestBlockAndNeverWraps)
{
    constexpr size_t first = 1 << 19;
    constexpr size_t half = largestBlock / 2 + 1;  // doubled, it passes the largest block
    struct Case {
        size_t capacity;
        size_t length;
        size_t size;
        size_t expected;
    };
    const Case cases[] = {
        {0, 0, 10, first},                                  // the first buffer
        {0, 0, first + 1, 2 * first},                       // a first part longer than it
        {first, first, 1, 2 * first},                       // doubled
        {first, first - 1, 4 * first, 8 * first},           // doubled until it holds them
        {half, half, 1, largestBlock},                      // no doubling past the largest block
        {largestBlock, largestBlock - 1, 1, largestBlock},  // full to the last byte
        {largestBlock, largestBlock, 1, 0},                 // one more byte than any block
        {half, half, SIZE_MAX - half + 1, 0},               // a sum that wraps
        {half, SIZE_MAX, 1, 0},                             // an impossible length
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answerCapacity(c.capacity, first, c.length, c.size), c.expected)
            << c.capacity << " " << c.length << " " << c.size;
    }
}

}  // namespace
