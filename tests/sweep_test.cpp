// The sweep shared out in parts against the sweep as it reads: sorted tables
// whose gaps, touching borders and long reaches fall at and around the
// parts' edges, swept on no helper, one and several.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "analysis.h"
#include "border_order.h"
#include "extended_oracle.h"
#include "fake_threads.h"
#include "pool.h"

namespace {

// A sorted table of count records from a random walk of left borders: steps
// of 0 to 2, lengths of 1 to 3, and now and then one that reaches far over
// the records after it, which may close the gaps among them.
std::vector<Segment> walkTable(std::mt19937& random, int count, int gapEvery, int longEvery)
{
    std::vector<Segment> table;
    int left = -static_cast<int>(random() % 50);
    for (int k = 0; k < count; ++k) {
        int step = static_cast<int>(random() % 2);
        if (gapEvery > 0 && random() % static_cast<unsigned>(gapEvery) == 0) step += 4;
        left += step;
        int length = 1 + static_cast<int>(random() % 3);
        if (longEvery > 0 && random() % static_cast<unsigned>(longEvery) == 0)
            length += static_cast<int>(random() % 400);
        table.push_back(segmentOf(static_cast<Extended>(left), static_cast<Extended>(left + length)));
    }
    return table;
}

TEST(CheckUnionOnHelpers, SameVerdictAsTheSweepAsItReads)
{
    struct Shape {
        int count;
        int partAt;
        int gapEvery;   // 0: none
        int longEvery;  // 0: none
    };
    const Shape shapes[] = {{1, 1, 0, 0},          {2, 1, 5, 0},           {64, 1, 30, 10},       {65, 2, 0, 0},
                            {500, 7, 200, 20},     {500, 7, 400, 3},       {4096, 50, 0, 100},    {4096, 50, 900, 40},
                            {9000, 100, 3000, 15}, {9000, 141, 2500, 300}, {12000, 160, 4000, 60}};
    for (int helpers : {0, 1, 3, 8}) {
        FakeThreads threads;
        installFakeThreads(threads);
        ASSERT_EQ(startPool(helpers), helpers);
        std::mt19937 random(20270103u);
        int joined = 0;
        int rounds = 0;
        for (const Shape& shape : shapes) {
            for (int round = 0; round < 12; ++round) {
                std::vector<Segment> table = walkTable(random, shape.count, shape.gapEvery, shape.longEvery);
                // A gap or a touch right at a part's edge.
                if (round % 2 == 1 && shape.count > shape.partAt) {
                    size_t edge = static_cast<size_t>(shape.partAt) * (1 + random() % 3) % table.size();
                    if (edge > 0) {
                        Segment& at = table[edge];
                        at.left = table[edge - 1].right;  // touching: still joined there
                        if (round % 4 == 1) at.left = segmentOf(valueOf(at.left) + 1, 0).left;  // a gap
                        if (!borderLess(at.left, at.right)) at.right = segmentOf(valueOf(at.left) + 1, 0).left;
                        for (size_t k = edge + 1; k < table.size() && borderLess(table[k].left, at.left); ++k) {
                            table[k].left = at.left;
                            if (!borderLess(table[k].left, table[k].right)) table[k].right = at.right;
                        }
                    }
                }
                auto count = static_cast<int32_t>(table.size());
                bool expected = checkUnionReference(table.data(), count);
                EXPECT_EQ(checkUnionOnHelpers(table.data(), count, shape.partAt), expected)
                    << shape.count << " records in parts of " << shape.partAt << ", round " << round << ", " << helpers
                    << " helpers";
                joined += expected;
                ++rounds;
            }
        }
        stopPool();
        removeFakeThreads();
        // Both verdicts are well represented.
        EXPECT_GT(joined, rounds / 10);
        EXPECT_LT(joined, rounds * 9 / 10);
    }
}

}  // namespace
