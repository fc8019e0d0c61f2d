#include "analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<long double, long double>>;

std::vector<Segment> tableOf(const Pairs& pairs)
{
    std::vector<Segment> table;
    for (auto [left, right] : pairs) table.push_back(makeSegment(left, right));
    return table;
}

Pairs pairsOf(const std::vector<Segment>& table)
{
    Pairs pairs;
    for (const Segment& s : table) pairs.emplace_back(loadBorder(s.left), loadBorder(s.right));
    return pairs;
}

void sortAll(std::vector<Segment>& table)
{
    sortSegments(table.data(), 0, static_cast<int32_t>(table.size()) - 1);
}

bool sortedByLeft(const Pairs& pairs)
{
    return std::is_sorted(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
}

// Independent of the sweep: merge into disjoint closed segments and count them.
bool unionIsOneSegment(Pairs pairs)
{
    std::sort(pairs.begin(), pairs.end());
    Pairs merged;
    for (auto [left, right] : pairs) {
        if (!merged.empty() && left <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, right);
        } else {
            merged.emplace_back(left, right);
        }
    }
    return merged.size() == 1;
}

TEST(SortSegments, RandomPermutationsKeepTheRecords)
{
    std::mt19937 random(7);
    for (int size : {1, 2, 3, 5, 10, 100, 1000, 20000}) {
        Pairs pairs;
        for (int k = 0; k < size; ++k) {
            long double left = static_cast<long double>(random() % 1000) / 8;
            pairs.emplace_back(left, left + 1 + random() % 5);
        }
        std::vector<Segment> table = tableOf(pairs);
        sortAll(table);
        Pairs sorted = pairsOf(table);
        EXPECT_TRUE(sortedByLeft(sorted)) << size;
        std::sort(pairs.begin(), pairs.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, pairs) << "records are exchanged whole: " << size;
    }
}

TEST(SortSegments, EqualLeftBordersAndOrderedInput)
{
    for (int size : {2, 17, 100000}) {
        Pairs equal;
        Pairs ascending;
        Pairs descending;
        for (int k = 0; k < size; ++k) {
            equal.emplace_back(-0.5L, k + 1);
            ascending.emplace_back(k, k + 1);
            descending.emplace_back(size - k, size - k + 1);
        }
        for (const Pairs& pairs : {equal, ascending, descending}) {
            std::vector<Segment> table = tableOf(pairs);
            sortAll(table);
            EXPECT_TRUE(sortedByLeft(pairsOf(table))) << size;
        }
    }
}

TEST(SortSegments, SubRangeLeavesTheRestUntouched)
{
    Pairs pairs{{9, 10}, {8, 9}, {7, 8}, {6, 7}, {5, 6}, {4, 5}, {3, 4}};
    std::vector<Segment> table = tableOf(pairs);
    sortSegments(table.data(), 2, 5);
    EXPECT_EQ(pairsOf(table), (Pairs{{9, 10}, {8, 9}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {3, 4}}));
    sortSegments(table.data(), 6, 6);
    EXPECT_EQ(pairsOf(table).back(), (std::pair<long double, long double>{3, 4}));
}

TEST(SortSegments, FullPrecisionKeys)
{
    const long double one = 1.0L;
    const long double above = 0x1.0000000000000002p+0L;  // 1 + 2^-63, equal to 1 as a double
    std::vector<Segment> table = tableOf({{above, 3}, {one, 2}, {-0.0L, 1}, {0x1p-16445L, 1}});
    sortAll(table);
    Pairs sorted = pairsOf(table);
    EXPECT_EQ(sorted[1].first, 0x1p-16445L);
    EXPECT_EQ(sorted[2].first, one);
    EXPECT_EQ(sorted[3].first, above);
}

struct UnionCase {
    Pairs pairs;
    bool joined;
};

TEST(CheckUnion, Table)
{
    const long double above = 0x1.0000000000000002p+0L;
    const UnionCase cases[] = {
        {{{0, 1}}, true},
        {{{0, 1}, {1, 2}}, true},
        {{{0, 1}, {1.5L, 2}}, false},
        {{{0, 10}, {1, 2}, {3, 4}}, true},
        {{{3, 4}, {1, 2}}, false},
        {{{5, 6}, {3, 5}, {1, 3}}, true},
        {{{0, 1}, {0, 5}, {4, 6}}, true},
        {{{0, 5}, {0, 1}, {4, 6}}, true},
        {{{4, 6}, {0, 1}, {0, 5}}, true},
        {{{0, 2}, {1, 3}, {2.5L, 4}, {5, 6}}, false},
        {{{-1, -0.0L}, {0, 1}}, true},
        {{{0, 1}, {above, 2}}, false},
        {{{0, above}, {above, 2}}, true},
        {{{0, 100}, {1, 2}, {2, 3}, {200, 300}}, false},
    };
    for (const UnionCase& c : cases) {
        std::vector<Segment> table = tableOf(c.pairs);
        sortAll(table);
        EXPECT_EQ(checkUnion(table.data(), static_cast<int32_t>(table.size())), c.joined)
            << "first segment " << static_cast<double>(c.pairs[0].first);
    }
}

TEST(CheckUnion, AgreesWithMergingOnRandomSets)
{
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        int size = 1 + static_cast<int>(random() % 12);
        Pairs pairs;
        for (int k = 0; k < size; ++k) {
            long double left = static_cast<long double>(random() % 20) / 2;
            pairs.emplace_back(left, left + static_cast<long double>(1 + random() % 6) / 2);
        }
        std::vector<Segment> table = tableOf(pairs);
        sortAll(table);
        ASSERT_EQ(checkUnion(table.data(), size), unionIsOneSegment(pairs)) << "round " << round;
    }
}

TEST(RandomBelow, StaysInRangeAndReachesEveryValue)
{
    seedRandom();
    for (int32_t n : {1, 2, 3, 7, 1000}) {
        std::vector<int> seen(static_cast<size_t>(n));
        for (int k = 0; k < 100 * n; ++k) {
            int32_t draw = randomBelow(n);
            ASSERT_GE(draw, 0);
            ASSERT_LT(draw, n);
            ++seen[static_cast<size_t>(draw)];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << n;
    }
    int32_t large = randomBelow(INT32_MAX);
    EXPECT_GE(large, 0);
}

}  // namespace
