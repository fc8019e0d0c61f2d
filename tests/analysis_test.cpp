// The sort and the sweep: every input order, the order of borders on edge
// keys, the block sort and the sort of tasks against the two-scan loop, the
// union's verdict against merging, and the generator's draws.
#include "analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "border_order.h"
#include "deadline.h"
#include "extended_oracle.h"
#include "fake_threads.h"
#include "seeded_generator.h"
#include "sort_parts.h"

namespace {

using Pairs = std::vector<std::pair<Extended, Extended>>;

std::vector<Segment> tableOf(const Pairs& pairs)
{
    std::vector<Segment> table;
    for (auto [left, right] : pairs) table.push_back(segmentOf(left, right));
    return table;
}

Pairs pairsOf(const std::vector<Segment>& table)
{
    Pairs pairs;
    for (const Segment& s : table) pairs.emplace_back(valueOf(s.left), valueOf(s.right));
    return pairs;
}

void sortAll(std::vector<Segment>& table) { sortSegments(table.data(), 0, static_cast<int32_t>(table.size()) - 1); }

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

// Every kind of input order, the records compared as a multiset after the
// sort: with all left borders equal any order is sorted, and for ascending
// input doing nothing is, so only the records kept tell a sort from a loss.
// The right borders differ from record to record, so that a record
// overwritten by another shows.
TEST(SortSegments, EveryInputOrderKeepsTheRecords)
{
    constexpr unsigned seed = 7;
    std::mt19937 random(seed);
    enum class Order { random, ascending, descending, equal };
    const std::pair<Order, const char*> orders[] = {{Order::random, "random"},
                                                    {Order::ascending, "ascending"},
                                                    {Order::descending, "descending"},
                                                    {Order::equal, "all equal"}};
    for (auto [order, name] : orders) {
        for (int size : {1, 2, 3, 5, 10, 17, 100, 1000, 20000, 100000}) {
            if (order == Order::random && size > 20000) continue;
            Pairs pairs;
            for (int k = 0; k < size; ++k) {
                Extended left = 0;
                switch (order) {
                case Order::random: left = static_cast<Extended>(random() % 1000) / 8; break;
                case Order::ascending: left = k; break;
                case Order::descending: left = size - k; break;
                case Order::equal: left = -0.5L; break;
                }
                Extended right = order == Order::random ? left + 1 + random() % 5 : left + 1 + k;
                pairs.emplace_back(left, right);
            }
            std::vector<Segment> table = tableOf(pairs);
            sortAll(table);
            Pairs sorted = pairsOf(table);
            EXPECT_TRUE(sortedByLeft(sorted)) << name << ", " << size << " records, seed " << seed;
            std::sort(pairs.begin(), pairs.end());
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, pairs) << "records are exchanged whole: " << name << ", " << size << " records, seed "
                                     << seed;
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
    EXPECT_EQ(pairsOf(table).back(), (std::pair<Extended, Extended>{3, 4}));
}

TEST(SortSegments, FullPrecisionKeys)
{
    const Extended one = 1.0L;
    const Extended above = 0x1.0000000000000002p+0_ext;  // 1 + 2^-63, equal to 1 as a double
    std::vector<Segment> table = tableOf({{above, 3}, {one, 2}, {-0.0L, 1}, {0x1p-16445_ext, 1}});
    sortAll(table);
    Pairs sorted = pairsOf(table);
    EXPECT_EQ(sorted[1].first, 0x1p-16445_ext);
    EXPECT_EQ(sorted[2].first, one);
    EXPECT_EQ(sorted[3].first, above);
}

// Keys that reach every branch of the integer comparison and of the block
// partition: signs, both zeros, subnormals, the ends of the finite range.
// clang-format off
const Extended edgeKeys[] = {
    0.0L, -0.0L, 0x1p-16445_ext, -0x1p-16445_ext, 0x0.fffffffffffffffep-16382_ext, -0x0.fffffffffffffffep-16382_ext,
    0x1p-16382_ext, -0x1p-16382_ext, 1.0L, -1.0L, 0x1.0000000000000002p+0_ext, -0x1.0000000000000002p+0_ext,
    0x1.fffffffffffffffep-1_ext, -0x1.fffffffffffffffep-1_ext, 2.0L, -2.0L,
    0xd1ba8323fe558c61p+13224_ext, -0xd1ba8323fe558c61p+13224_ext,  // 10^4000, rounded
    0x9c3d73864f3805c0p-13351_ext, -0x9c3d73864f3805c0p-13351_ext,  // 10^-4000
    nextExtended(extendedMax, 0.0L), -nextExtended(extendedMax, 0.0L), extendedMax, -extendedMax, -4821.375L, 4821.375L,
};
// clang-format on

template <PivotSign Sign>
void expectPivotOrder(Extended pivot)
{
    PivotOrder<Sign> order(segmentOf(pivot, 0).left);
    for (Extended key : edgeKeys) {
        Border border = segmentOf(key, 0).left;
        EXPECT_EQ(order.below(border), key < pivot) << static_cast<double>(key) << " < " << static_cast<double>(pivot);
        EXPECT_EQ(order.above(border), pivot < key) << static_cast<double>(pivot) << " < " << static_cast<double>(key);
    }
}

TEST(PivotOrder, AgreesWithLongDoubleOnEveryPairOfEdgeKeys)
{
    for (Extended pivot : edgeKeys) {
        switch (pivotSign(segmentOf(pivot, 0).left)) {
        case PivotSign::negative:
            EXPECT_LT(pivot, 0.0L);
            expectPivotOrder<PivotSign::negative>(pivot);
            break;
        case PivotSign::zero:
            EXPECT_EQ(pivot, 0.0L);
            expectPivotOrder<PivotSign::zero>(pivot);
            break;
        case PivotSign::positive:
            EXPECT_GT(pivot, 0.0L);
            expectPivotOrder<PivotSign::positive>(pivot);
            break;
        }
    }
}

// A border from random bits made finite and canonical, as every border the
// program makes is: the exponent below all ones, the integer bit set exactly
// when the exponent is not zero.
Border canonicalBorder(uint16_t signExponent, uint64_t significand)
{
    if ((signExponent & 0x7FFF) == 0x7FFF) signExponent &= 0xFFFE;
    uint64_t integerBit = uint64_t{1} << 63;
    significand = (signExponent & 0x7FFF) != 0 ? significand | integerBit : significand & ~integerBit;
    return makeBorder(signExponent, significand);
}

// Random borders, with neighbours that share the sign and exponent or
// differ only in the sign, so that near and equal pairs come up too.
std::vector<Border> randomBorders(size_t count, std::mt19937_64& random)
{
    std::vector<Border> borders;
    while (borders.size() < count) {
        uint64_t bits = random();
        auto signExponent = static_cast<uint16_t>(bits);
        if (bits >> 16 & 1) signExponent = static_cast<uint16_t>(signExponent & 0x8003);  // zeros and subnormals
        uint64_t significand = random();
        Border border = canonicalBorder(signExponent, significand);
        borders.push_back(border);
        borders.push_back(canonicalBorder(signExponent, significand + (random() & 3) - 1));
        borders.push_back(canonicalBorder(signExponent ^ 0x8000, significand));
    }
    return borders;
}

template <PivotSign Sign>
void expectPivotOrderOn(const Border& pivot, const Border& key)
{
    PivotOrder<Sign> order(pivot);
    EXPECT_EQ(order.below(key), valueOf(key) < valueOf(pivot)) << valueOf(key) << " < " << valueOf(pivot);
    EXPECT_EQ(order.above(key), valueOf(pivot) < valueOf(key)) << valueOf(pivot) << " < " << valueOf(key);
}

// The one order of the check, the sort and the sweep, for the pair (a, b):
// borderLess both ways, and the pivot's comparisons with b as the pivot.
void expectOrderOf(const Border& a, const Border& b)
{
    Extended x = valueOf(a);
    Extended y = valueOf(b);
    EXPECT_EQ(borderLess(a, b), x < y) << x << " < " << y;
    EXPECT_EQ(borderLess(b, a), y < x) << y << " < " << x;
    EXPECT_EQ(borderKey(a) == borderKey(b), x == y) << x << " == " << y;
    switch (pivotSign(b)) {
    case PivotSign::negative:
        EXPECT_LT(y, 0.0L);
        expectPivotOrderOn<PivotSign::negative>(b, a);
        break;
    case PivotSign::zero:
        EXPECT_EQ(y, 0.0L);
        expectPivotOrderOn<PivotSign::zero>(b, a);
        break;
    case PivotSign::positive:
        EXPECT_GT(y, 0.0L);
        expectPivotOrderOn<PivotSign::positive>(b, a);
        break;
    }
}

TEST(BorderOrder, AgreesWithLongDoubleOnEdgeAndRandomPairs)
{
    for (Extended x : edgeKeys) {
        for (Extended y : edgeKeys) expectOrderOf(borderOf(x), borderOf(y));
    }
    std::mt19937_64 random(5);
    SCOPED_TRACE("seed 5");
    std::vector<Border> borders = randomBorders(30'000, random);
    for (size_t k = 0; k + 1 < borders.size(); ++k) {
        expectOrderOf(borders[k], borders[k + 1]);
        expectOrderOf(borders[k], borders[random() % borders.size()]);
        if (HasFailure()) return;
    }
}

// Exchanges the records and keeps their positions, in order.
struct RecordExchanges {
    const Segment* table;
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> trace;
    void operator()(Segment& a, Segment& b)
    {
        ExchangeRecords{}(a, b);
        trace.emplace_back(&a - table, &b - table);
    }
};

enum class Keys { random, ascending, descending, equal, fewDistinct, zeros, subnormal, edges, sortedRuns, sortedEdges };

std::vector<Segment> keyedTable(Keys keys, int size, std::mt19937_64& random)
{
    std::vector<Segment> table;
    for (int k = 0; k < size; ++k) {
        Extended key = 0;
        switch (keys) {
        case Keys::random:
            key = static_cast<Extended>(static_cast<int64_t>(random() % 2'000'000'000) - 1'000'000'000) / 1000;
            break;
        case Keys::ascending: key = k; break;
        case Keys::descending: key = size - k; break;
        case Keys::equal: key = -0.5L; break;
        case Keys::fewDistinct: key = static_cast<Extended>(random() % 3) - 1.25L; break;
        case Keys::zeros: key = (random() % 4 == 0 ? 0x1p-16445_ext : 0.0L) * (random() % 2 ? -1 : 1); break;
        case Keys::subnormal:
            key = scaledExtended(static_cast<Extended>(random() % 1'000'000), -16445) * (random() % 2 ? -1 : 1);
            break;
        case Keys::edges: key = edgeKeys[random() % std::size(edgeKeys)]; break;
        case Keys::sortedRuns: key = static_cast<Extended>(random() % 7) - 2.5L; break;
        case Keys::sortedEdges: key = edgeKeys[random() % std::size(edgeKeys)]; break;
        }
        if (key == extendedMax) key = nextExtended(key, 0.0L);  // a record needs a larger right border
        table.push_back(segmentOf(key, nextExtended(key, extendedMax)));
    }
    // In order, with runs of equal keys, -0 and +0 mixed in theirs.
    if (keys == Keys::sortedRuns || keys == Keys::sortedEdges) {
        std::stable_sort(table.begin(), table.end(),
                         [](const Segment& a, const Segment& b) { return valueOf(a.left) < valueOf(b.left); });
    }
    return table;
}

bool sameBytes(const std::vector<Segment>& a, const std::vector<Segment>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Segment)) == 0;
}

// The fast sort against the loop that defines it, from the same generator
// state: the same exchanges in the same order, the same table, the same
// number of draws, over table[lo..size - 1 - margin]. Capacity 2 makes deep
// paths wait in the table.
void expectSameSort(const std::vector<Segment>& input, uint32_t state, const char* what, int32_t lo = 0,
                    int32_t margin = 0)
{
    int32_t hi = static_cast<int32_t>(input.size()) - 1 - margin;
    uint32_t drawing = state;
    auto draw = [&drawing](int32_t n) { return drawBelow(drawing, n); };
    std::vector<Segment> defined = input;
    RecordExchanges definedExchanges{defined.data(), {}};
    sortSegmentsReference(defined.data(), lo, hi, definedExchanges, draw);
    uint32_t after = drawing;
    ASSERT_TRUE(sortedByLeft(pairsOf({defined.begin() + lo, defined.begin() + hi + 1}))) << what;

    std::vector<Segment> fast = input;
    RecordExchanges fastExchanges{fast.data(), {}};
    drawing = state;
    blockSort<256>(fast.data(), lo, hi, fastExchanges, draw);
    EXPECT_EQ(drawing, after) << what;
    ASSERT_EQ(fastExchanges.trace, definedExchanges.trace) << what;
    EXPECT_TRUE(sameBytes(fast, defined)) << what;

    std::vector<Segment> shallow = input;
    RecordExchanges shallowExchanges{shallow.data(), {}};
    drawing = state;
    blockSort<2>(shallow.data(), lo, hi, shallowExchanges, draw);
    EXPECT_EQ(drawing, after) << what;
    ASSERT_EQ(shallowExchanges.trace, definedExchanges.trace) << what << ", ranges waiting in the table";
    EXPECT_TRUE(sameBytes(shallow, defined)) << what << ", ranges waiting in the table";

    // The program's own sort, on the program's generator seeded with state.
    std::vector<Segment> program = input;
    seedGenerator(state);
    sortSegments(program.data(), lo, hi);
    EXPECT_TRUE(generatorAt(after)) << what;
    EXPECT_TRUE(sameBytes(program, defined)) << what << ", sortSegments";
}

// clang-format off
const std::pair<Keys, const char*> sortKinds[] = {
    {Keys::random, "random"},       {Keys::ascending, "ascending"},      {Keys::descending, "descending"},
    {Keys::equal, "all equal"},     {Keys::fewDistinct, "few distinct"}, {Keys::zeros, "-0 and +0"},
    {Keys::subnormal, "subnormal"}, {Keys::edges, "edge values"},        {Keys::sortedRuns, "ordered runs"},
    {Keys::sortedEdges, "ordered edge values"},
};
// clang-format on

TEST(BlockSort, MakesTheExchangesOfTheTwoScanLoop)
{
    std::mt19937_64 random(11);
    SCOPED_TRACE("seed 11");
    for (auto [keys, name] : sortKinds) {
        for (int size = 1; size <= 200; ++size) {
            std::string what = std::string(name) + ", " + std::to_string(size) + " records";
            expectSameSort(keyedTable(keys, size, random), static_cast<uint32_t>(random()), what.c_str());
            if (HasFatalFailure()) return;
        }
    }
    for (Keys keys : {Keys::random, Keys::fewDistinct, Keys::ascending, Keys::equal, Keys::sortedRuns}) {
        expectSameSort(keyedTable(keys, 100'000, random), static_cast<uint32_t>(random()), "100000 records");
    }
    // The range within a table, whose records on either side stay as they were.
    expectSameSort(keyedTable(Keys::random, 3000, random), static_cast<uint32_t>(random()), "records 700..2499", 700,
                   500);
}

// Draws taken from a script, with the range each was asked for.
struct ScriptedDraws {
    std::vector<int32_t> script;
    std::vector<int32_t> asked;
    int32_t operator()(int32_t n)
    {
        size_t at = asked.size();
        asked.push_back(n);
        return at < script.size() ? script[at] : 0;
    }
};

// The two-scan loop's steps worked by hand on small tables: the range of
// each draw, the draws given, each exchange as the pair of positions (up scan
// first), and the records' order at the end, told by their right borders
// (all different). The draws are asked for in the order the partitions are
// made, so a right part sorted before the left one changes the trace.
TEST(TwoScanSort, MakesTheHandWorkedExchanges)
{
    struct Case {
        const char* name;
        std::vector<Extended> lefts;
        std::vector<Extended> rights;
        std::vector<int32_t> draws;
        std::vector<int32_t> asked;
        std::vector<std::pair<ptrdiff_t, ptrdiff_t>> exchanges;
        std::vector<Extended> finalRights;
    };
    const Case cases[] = {
        // Pivot 3: the scans stop on it together; then [1, 2] with pivot 2.
        {"ordered, pivot in the middle", {1, 2, 3, 4}, {2, 3, 4, 5}, {2, 1}, {4, 2}, {{2, 2}, {1, 1}}, {2, 3, 4, 5}},
        // Pivot 1: the down scan runs to it; then the right part [2, 3].
        {"ordered, pivot first", {1, 2, 3}, {2, 3, 4}, {0, 0}, {3, 2}, {{0, 0}, {1, 1}}, {2, 3, 4}},
        // Pivot 4 at the front: exchanged with the last, the up scan then
        // runs to it; the left part [1, 3, 2] with pivot 2, then [1, 2].
        {"reversed", {4, 3, 2, 1}, {5, 4, 3, 2}, {0, 2, 0}, {4, 3, 2}, {{0, 3}, {1, 2}, {0, 0}}, {2, 3, 4, 5}},
        // Every key stops both scans: the ends pair inward, then each half.
        {"all equal", {5, 5, 5, 5}, {6, 7, 8, 9}, {3, 1, 0}, {4, 2, 2}, {{0, 3}, {1, 2}, {0, 1}, {2, 3}}, {8, 9, 6, 7}},
        // -0 and +0 are one key: they stop the scans as equal keys do.
        {"-0 and +0",
         {0.0L, -0.0L, -1, -0.0L},
         {1, 2, 3, 4},
         {1, 0, 1},
         {4, 2, 2},
         {{0, 3}, {1, 2}, {0, 1}, {2, 3}},
         {3, 4, 1, 2}},
        // Pivot 3 first: exchanged with 2, the up scan passes 1 and stops on
        // 3, past the down scan; then [2, 1] with pivot 1.
        {"3 1 2", {3, 1, 2}, {4, 2, 3}, {0, 1}, {3, 2}, {{0, 2}, {0, 1}}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        Pairs pairs;
        for (size_t k = 0; k < c.lefts.size(); ++k) pairs.emplace_back(c.lefts[k], c.rights[k]);
        const std::vector<Segment> input = tableOf(pairs);
        auto hi = static_cast<int32_t>(input.size()) - 1;
        auto expectTrace = [&](auto sort, const char* which) {
            std::vector<Segment> table = input;
            RecordExchanges exchanges{table.data(), {}};
            ScriptedDraws draws{c.draws, {}};
            sort(table.data(), hi, exchanges, draws);
            EXPECT_EQ(draws.asked, c.asked) << c.name << ", " << which;
            EXPECT_EQ(exchanges.trace, c.exchanges) << c.name << ", " << which;
            std::vector<Extended> rights;
            for (const Segment& s : table) rights.push_back(valueOf(s.right));
            EXPECT_EQ(rights, c.finalRights) << c.name << ", " << which;
        };
        expectTrace(
            [](Segment* t, int32_t h, RecordExchanges& e, ScriptedDraws& d) { sortSegmentsReference(t, 0, h, e, d); },
            "sortSegmentsReference");
        expectTrace([](Segment* t, int32_t h, RecordExchanges& e, ScriptedDraws& d) { blockSort<256>(t, 0, h, e, d); },
                    "blockSort");
        expectTrace([](Segment* t, int32_t h, RecordExchanges& e, ScriptedDraws& d) { blockSort<2>(t, 0, h, e, d); },
                    "blockSort, ranges waiting in the table");
    }
}

// A task's draws through randomBelow on its own state, counted, and the
// state they leave.
struct CountedDraws {
    int draws = 0;
    uint32_t state = 0;
    int32_t operator()(uint32_t& taskState, int32_t n)
    {
        ++draws;
        int32_t drawn = drawBelow(taskState, n);
        state = taskState;
        return drawn;
    }
};

// One task of a forked sort: as it was handed over, its exchanges, its draws.
struct TaskRecord {
    SortPart task;
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> exchanges;
    int draws;
};

// How a forked task is taken: queued, then taken first in, last in, or at
// random; or sorted at once, inside the fork.
enum class Take { fifo, lifo, random, atOnce };

const std::pair<Take, const char*> takes[] = {{Take::fifo, "first forked first"},
                                              {Take::lifo, "last forked first"},
                                              {Take::random, "at random"},
                                              {Take::atOnce, "at once"}};

// A sort of tasks on one thread: the whole range's task, then every task
// forked, each recorded by its range (no two tasks have the same one).
template <class Sort>
struct TaskRunner {
    Segment* table;
    int32_t forkAt;
    Take take;
    std::mt19937_64 picks;
    Sort sort;
    std::deque<SortPart> queue;
    std::map<std::pair<int32_t, int32_t>, TaskRecord> records;
    bool rangeTwice = false;

    void operator()(SortPart task)
    {
        if (take == Take::atOnce) {
            run(task);
        } else {
            queue.push_back(task);
        }
    }
    void run(SortPart task)
    {
        RecordExchanges exchanges{table, {}};
        CountedDraws draws;
        sort(table, task, forkAt, exchanges, *this, draws);
        rangeTwice |=
            !records.try_emplace({task.lo, task.hi}, TaskRecord{task, std::move(exchanges.trace), draws.draws}).second;
    }
    void runAll(SortPart whole)
    {
        run(whole);
        while (!queue.empty()) {
            size_t at = take == Take::fifo ? 0 : take == Take::lifo ? queue.size() - 1 : picks() % queue.size();
            SortPart task = queue[at];
            queue.erase(queue.begin() + static_cast<ptrdiff_t>(at));
            run(task);
        }
    }
};

struct ForkedRun {
    std::vector<Segment> table;
    std::map<std::pair<int32_t, int32_t>, TaskRecord> records;
    bool rangeTwice;
};

template <class Sort>
ForkedRun forkedRun(const std::vector<Segment>& input, uint32_t state, int32_t forkAt, Take take, Sort sort)
{
    ForkedRun result{input, {}, false};
    TaskRunner<Sort> runner{result.table.data(), forkAt, take, std::mt19937_64(state), sort, {}, {}, false};
    runner.runAll(wholeSortPart(result.table.data(), 0, static_cast<int32_t>(input.size()) - 1, state));
    result.records = std::move(runner.records);
    result.rangeTwice = runner.rangeTwice;
    return result;
}

// What first tells run from defined, or nothing: the tasks (their ranges,
// states and order flags), each task's exchanges and draws, the table.
std::string differenceOf(const ForkedRun& run, const ForkedRun& defined, bool countsDraws)
{
    if (run.rangeTwice) return "two tasks of one range";
    if (run.records.size() != defined.records.size()) {
        return std::to_string(run.records.size()) + " tasks, not " + std::to_string(defined.records.size());
    }
    for (const auto& [range, expected] : defined.records) {
        std::string task = "the task of " + std::to_string(range.first) + ".." + std::to_string(range.second);
        auto found = run.records.find(range);
        if (found == run.records.end()) return task + " is missing";
        const TaskRecord& record = found->second;
        if (record.task.state != expected.task.state) return task + " has another state";
        if (record.task.ordered != expected.task.ordered) return task + " has another order flag";
        if (record.exchanges != expected.exchanges) return task + " makes other exchanges";
        if (countsDraws && record.draws != expected.draws) {
            return task + " draws " + std::to_string(record.draws) + " times, not " + std::to_string(expected.draws);
        }
    }
    if (!sameBytes(run.table, defined.table)) return "another table";
    return "";
}

// The forms of the sort of tasks, as TaskRunner calls them.
const auto forkedLoop = [](Segment* t, SortPart task, int32_t forkAt, auto& e, auto& f, auto& d) {
    sortSegmentsForkedReference(t, task, forkAt, e, f, d);
};
const auto tasks256 = [](Segment* t, SortPart task, int32_t forkAt, auto& e, auto& f, auto& d) {
    sortPartWith<256>(t, task, forkAt, e, f, d);
};
const auto tasks2 = [](Segment* t, SortPart task, int32_t forkAt, auto& e, auto& f, auto& d) {
    sortPartWith<2>(t, task, forkAt, e, f, d);
};
const auto programTasks = [](Segment* t, SortPart task, int32_t forkAt, auto& e, auto& f, auto&) {
    sortPart<256>(t, task, forkAt, e, f);
};

// The fast sort of tasks against the forked loop from the same state, each
// taken in every way: the same tasks forked, each making the same exchanges
// with the same draws, and the same table. Returns the number of tasks.
size_t expectSameForkedSort(const std::vector<Segment>& input, uint32_t state, int32_t forkAt, const std::string& what)
{
    ForkedRun defined = forkedRun(input, state, forkAt, Take::fifo, forkedLoop);
    EXPECT_FALSE(defined.rangeTwice) << what;
    EXPECT_TRUE(sortedByLeft(pairsOf(defined.table))) << what;
    for (auto [take, takeName] : takes) {
        std::string how = what + ", tasks taken " + takeName;
        EXPECT_EQ(differenceOf(forkedRun(input, state, forkAt, take, forkedLoop), defined, true), "")
            << how << ", the forked loop";
        EXPECT_EQ(differenceOf(forkedRun(input, state, forkAt, take, tasks256), defined, true), "") << how;
        EXPECT_EQ(differenceOf(forkedRun(input, state, forkAt, take, tasks2), defined, true), "")
            << how << ", ranges waiting in the table";
        EXPECT_EQ(differenceOf(forkedRun(input, state, forkAt, take, programTasks), defined, false), "")
            << how << ", sortPart";
    }
    return defined.records.size();
}

TEST(ForkedSort, TasksMakeTheExchangesOfTheForkedLoop)
{
    std::mt19937_64 random(13);
    SCOPED_TRACE("seed 13");
    for (int32_t forkAt : {2, 5, 40}) {
        for (auto [keys, name] : sortKinds) {
            size_t forkingSorts = 0;
            for (int size = 1; size <= 200; ++size) {
                std::string what =
                    std::string(name) + ", " + std::to_string(size) + " records, forks from " + std::to_string(forkAt);
                forkingSorts += expectSameForkedSort(keyedTable(keys, size, random), static_cast<uint32_t>(random()),
                                                     forkAt, what) > 1;
                if (HasFailure()) return;
            }
            // Else the equality above would hold of a sort that never forks.
            EXPECT_GT(forkingSorts, 50u) << name << ", forks from " << forkAt;
        }
    }
    for (Keys keys : {Keys::random, Keys::fewDistinct, Keys::ascending, Keys::equal, Keys::sortedRuns}) {
        for (int32_t forkAt : {40, 1000}) {
            expectSameForkedSort(keyedTable(keys, 20'000, random), static_cast<uint32_t>(random()), forkAt,
                                 "20000 records, forks from " + std::to_string(forkAt));
        }
    }
}

// The sort on the helper threads, each task taken by whichever thread comes
// first, against the forked loop on one thread: the same table, byte for
// byte, whatever the number of helpers (the tasks of one table are many,
// with forks from a few records on).
TEST(ForkedSort, OnHelpersIsTheForkedLoop)
{
    Watchdog watchdog("ForkedSort.OnHelpersIsTheForkedLoop");
    std::mt19937_64 random(19);
    SCOPED_TRACE("seed 19");
    for (int helpers : {0, 1, 2, 3, 8}) {
        for (auto [keys, name] : sortKinds) {
            for (auto [size, forkAt] : {std::pair{300, 5}, std::pair{20'000, 40}, std::pair{20'000, 1000}}) {
                std::vector<Segment> input = keyedTable(keys, size, random);
                auto state = static_cast<uint32_t>(random());
                ForkedRun defined = forkedRun(input, state, forkAt, Take::fifo, forkedLoop);
                std::vector<Segment> table = input;
                sortSegmentsOnHelpers(table.data(), 0, size - 1, state, forkAt, helpers);
                EXPECT_TRUE(sameBytes(table, defined.table))
                    << name << ", " << size << " records, forks from " << forkAt << ", " << helpers << " helpers";
            }
        }
    }
}

// Stands for a fork that must not happen.
struct NoForkExpected {
    int forks = 0;
    void operator()(SortPart) { ++forks; }
};

// With no partition's parts both as large as forkAt, the task is blockSort
// from the task's state: the same exchanges, draws and table, and the
// generator left in the same state.
TEST(ForkedSort, WithoutForksIsTheBlockSort)
{
    std::mt19937_64 random(17);
    SCOPED_TRACE("seed 17");
    auto expectBlockSort = [&](const std::vector<Segment>& input, uint32_t state, const std::string& what) {
        auto hi = static_cast<int32_t>(input.size()) - 1;
        int globalDraws = 0;
        uint32_t drawing = state;
        auto draw = [&globalDraws, &drawing](int32_t n) {
            ++globalDraws;
            return drawBelow(drawing, n);
        };
        std::vector<Segment> blocks = input;
        RecordExchanges blockExchanges{blocks.data(), {}};
        blockSort<256>(blocks.data(), 0, hi, blockExchanges, draw);
        // Above half the records no partition has two parts that large.
        for (int32_t forkAt : {static_cast<int32_t>(input.size()) / 2 + 1, INT32_MAX}) {
            std::string how = what + ", forks from " + std::to_string(forkAt);
            auto expectSame = [&](auto sort, const char* form) {
                std::vector<Segment> table = input;
                RecordExchanges exchanges{table.data(), {}};
                CountedDraws draws;
                NoForkExpected fork;
                sort(table.data(), wholeSortPart(table.data(), 0, hi, state), forkAt, exchanges, fork, draws);
                EXPECT_EQ(fork.forks, 0) << how << form;
                EXPECT_EQ(exchanges.trace, blockExchanges.trace) << how << form;
                EXPECT_TRUE(sameBytes(table, blocks)) << how << form;
                return draws;
            };
            CountedDraws draws = expectSame(tasks256, "");
            EXPECT_EQ(draws.draws, globalDraws) << how;
            EXPECT_EQ(draws.state, drawing) << how;
            draws = expectSame(tasks2, ", ranges waiting in the table");
            EXPECT_EQ(draws.draws, globalDraws) << how << ", ranges waiting in the table";
            EXPECT_EQ(draws.state, drawing) << how << ", ranges waiting in the table";
            expectSame(programTasks, ", sortPart");
        }
    };
    for (auto [keys, name] : sortKinds) {
        for (int size = 1; size <= 200; ++size) {
            expectBlockSort(keyedTable(keys, size, random), static_cast<uint32_t>(random()),
                            std::string(name) + ", " + std::to_string(size) + " records");
            if (HasFailure()) return;
        }
    }
    for (Keys keys : {Keys::random, Keys::fewDistinct, Keys::ascending, Keys::equal}) {
        expectBlockSort(keyedTable(keys, 100'000, random), static_cast<uint32_t>(random()), "100000 records");
    }
}

// A task's draws taken from a script, with the range each was asked for; the
// state counts the draws, so that a forked task's state tells how many of
// its parent's draws came before the fork.
struct ScriptedTaskDraws {
    std::vector<int32_t> script;
    std::vector<int32_t> asked;
    int32_t operator()(uint32_t& state, int32_t n)
    {
        ++state;
        size_t at = asked.size();
        asked.push_back(n);
        return at < script.size() ? script[at] : 0;
    }
};

struct KeptForks {
    std::vector<SortPart> tasks;
    void operator()(SortPart task) { tasks.push_back(task); }
};

// The rule of forks worked by hand on tables of eight records, in the style
// of TwoScanSort.MakesTheHandWorkedExchanges, from state 100: which left
// parts are forked, with what state and order flag, and the draws and
// exchanges of the task that forks them (the forked tasks are not run).
TEST(ForkedSort, ForksTheLeftPartAndGoesOnWithTheRight)
{
    struct Fork {
        int32_t lo;
        int32_t hi;
        uint32_t draws;  // the parent's, up to the fork
        bool ordered;
    };
    struct Case {
        const char* name;
        std::vector<Extended> lefts;
        int32_t forkAt;
        std::vector<int32_t> draws;
        std::vector<int32_t> asked;
        std::vector<std::pair<ptrdiff_t, ptrdiff_t>> exchanges;
        std::vector<Fork> forks;
    };
    const std::vector<Extended> ascending{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<Extended> descending{8, 7, 6, 5, 4, 3, 2, 1};
    const Case cases[] = {
        // Pivot 4: parts 0..2 and 4..7, the left one forked in order; then
        // pivot 6 leaves one record on the left and 6..7, which has pivot 7.
        {"ordered", ascending, 2, {3, 1, 0}, {8, 4, 2}, {{3, 3}, {5, 5}, {6, 6}}, {{0, 2, 1, true}}},
        // Three records on the left are too few: left first, then the right.
        {"ordered, parts too small", ascending, 4, {3, 1, 1, 0}, {8, 3, 4, 2}, {{3, 3}, {1, 1}, {5, 5}, {6, 6}}, {}},
        // Pivot 5: the ends pair inward into parts 0..3 and 4..7, both of
        // four records; the right goes on with pivots 5, 8 and 6.
        {"reversed",
         descending,
         2,
         {3, 0, 2, 0},
         {8, 4, 3, 2},
         {{0, 7}, {1, 6}, {2, 5}, {3, 4}, {4, 4}, {7, 7}, {5, 5}},
         {{0, 3, 1, false}}},
        {"reversed, parts just large enough",
         descending,
         4,
         {3, 0, 2, 0},
         {8, 4, 3, 2},
         {{0, 7}, {1, 6}, {2, 5}, {3, 4}, {4, 4}, {7, 7}, {5, 5}},
         {{0, 3, 1, false}}},
        // Parts of four under forks from five: the left part with pivots 1,
        // 4 and 2, then the right as above.
        {"reversed, parts too small",
         descending,
         5,
         {3, 0, 2, 0, 0, 2, 0},
         {8, 4, 3, 2, 4, 3, 2},
         {{0, 7}, {1, 6}, {2, 5}, {3, 4}, {0, 0}, {3, 3}, {1, 1}, {4, 4}, {7, 7}, {5, 5}},
         {}},
    };
    constexpr uint32_t start = 100;
    for (const Case& c : cases) {
        Pairs pairs;
        for (Extended left : c.lefts) pairs.emplace_back(left, left + 1);
        const std::vector<Segment> input = tableOf(pairs);
        auto expectForks = [&](auto sort, const char* which) {
            std::vector<Segment> table = input;
            RecordExchanges exchanges{table.data(), {}};
            ScriptedTaskDraws draws{c.draws, {}};
            KeptForks forks;
            sort(table.data(), wholeSortPart(table.data(), 0, 7, start), c.forkAt, exchanges, forks, draws);
            EXPECT_EQ(draws.asked, c.asked) << c.name << ", " << which;
            EXPECT_EQ(exchanges.trace, c.exchanges) << c.name << ", " << which;
            ASSERT_EQ(forks.tasks.size(), c.forks.size()) << c.name << ", " << which;
            for (size_t k = 0; k < c.forks.size(); ++k) {
                const SortPart& task = forks.tasks[k];
                const Fork& fork = c.forks[k];
                EXPECT_EQ(task.lo, fork.lo) << c.name << ", " << which;
                EXPECT_EQ(task.hi, fork.hi) << c.name << ", " << which;
                EXPECT_EQ(task.state, forkedState(start + fork.draws)) << c.name << ", " << which;
                EXPECT_NE(task.state, start + fork.draws) << c.name << ", " << which;
                EXPECT_EQ(task.ordered, fork.ordered) << c.name << ", " << which;
            }
        };
        expectForks(forkedLoop, "sortSegmentsForkedReference");
        expectForks(tasks256, "sortPartWith");
        expectForks(tasks2, "sortPartWith, ranges waiting in the table");
    }
}

// The table of keyedTable with every record's right border its own, so that
// the sorted table's bytes tell apart any two orders of records with equal
// keys: 2^40 + k above keys below 2^39, the key's k % 64 + 1-th successor
// above the others.
std::vector<Segment> distinctTable(Keys keys, int size, std::mt19937_64& random)
{
    std::vector<Segment> table = keyedTable(keys, size, random);
    const Extended above = scaledExtended(static_cast<Extended>(1), 40);
    const Extended large = scaledExtended(static_cast<Extended>(1), 39);
    for (int k = 0; k < size; ++k) {
        Segment& record = table[static_cast<size_t>(k)];
        Extended left = valueOf(record.left);
        Extended right = above + static_cast<Extended>(k);
        if (!(left < large)) {
            right = nextExtended(left, extendedMax);
            for (int step = k % 64; step > 0 && right < extendedMax; --step) right = nextExtended(right, extendedMax);
        }
        record = segmentOf(left, right);
    }
    return table;
}

// The shared partition made of its pieces one after another on this thread,
// as the program's jobs make them: each stripe, then the exchanges in spans
// of equal count (in order: the definition's order of exchanges), then the
// parts.
two_scan::ScanEnds stripedInPieces(std::vector<Segment>& table, int32_t lo, int32_t hi, Border pivot,
                                   const ShareRule& rule, RecordExchanges& exchanges, int32_t spans, int32_t& misplaced)
{
    striped::Layout layout = striped::layoutOf(lo, hi, rule);
    int32_t ends[maxStripes + 1];
    for (int32_t s = 0; s < striped::stripeCount(layout); ++s) {
        ends[s] = striped::partitionStripe(table.data(), layout, s, pivot, exchanges);
    }
    striped::Split split = striped::splitOf(layout, ends);
    misplaced = split.misplaced;
    for (int32_t span = 0; span < spans; ++span) {
        int64_t count = split.misplaced;
        striped::exchangeMisplaced(table.data(), layout, ends, split, static_cast<int32_t>(count * span / spans),
                                   static_cast<int32_t>(count * (span + 1) / spans), exchanges);
    }
    return striped::partsOf(table.data(), layout, pivot, split, exchanges);
}

// Small rules, so that small tables are shared: one stripe; stripes of one
// block each; a few stripes of many blocks; longer blocks.
const ShareRule smallRules[] = {{64, 64, 1}, {100, 64, maxStripes}, {200, 64, 3}, {500, 128, 5}};

std::string ruleName(const ShareRule& rule)
{
    return "shared from " + std::to_string(rule.shareAt) + ", blocks of " + std::to_string(rule.blockRecords) +
           ", up to " + std::to_string(rule.stripes) + " stripes";
}

// The shared partition's pieces against its definition, on a range inside a
// table: the same exchanges in the same order with one span, the same table
// with several; and the definition itself partitions, moving both ends in.
TEST(SharedSort, StripedPartitionMakesTheExchangesOfItsDefinition)
{
    std::mt19937_64 random(23);
    SCOPED_TRACE("seed 23");
    int64_t misplacedInAll = 0;
    for (const ShareRule& rule : smallRules) {
        for (auto [keys, name] : sortKinds) {
            for (int size : {1, 2, 3, 5, 63, 64, 65, 100, 127, 128, 129, 200, 333, 640, 641, 1000, 4000}) {
                std::string what = ruleName(rule) + ", " + name + ", " + std::to_string(size) + " records";
                std::vector<Segment> input = distinctTable(keys, size + 5, random);
                int32_t lo = 2;
                int32_t hi = lo + size - 1;
                Border pivot = input[static_cast<size_t>(lo + static_cast<int32_t>(random() % size))].left;
                std::vector<Segment> defined = input;
                RecordExchanges definedExchanges{defined.data(), {}};
                two_scan::ScanEnds definedEnds =
                    striped::stripedPartitionReference(defined.data(), lo, hi, pivot, rule, definedExchanges);
                ASSERT_LT(definedEnds.j, hi) << what;
                ASSERT_GT(definedEnds.i, lo) << what;
                // Many equal keys still split evenly, each stripe's scans
                // stopping on every one.
                if (keys == Keys::equal) {
                    EXPECT_LE(std::abs((definedEnds.j - lo + 1) - (hi - definedEnds.i + 1)), 2 * maxStripes + 2)
                        << what;
                }
                for (int32_t p = lo; p <= hi; ++p) {
                    const Border& key = defined[static_cast<size_t>(p)].left;
                    if (p <= definedEnds.j) {
                        ASSERT_FALSE(borderLess(pivot, key)) << what << ", record " << p;
                    }
                    if (p >= definedEnds.i) {
                        ASSERT_FALSE(borderLess(key, pivot)) << what << ", record " << p;
                    }
                }
                for (int32_t spans : {1, 4}) {
                    std::vector<Segment> fast = input;
                    RecordExchanges fastExchanges{fast.data(), {}};
                    int32_t misplaced = 0;
                    two_scan::ScanEnds ends =
                        stripedInPieces(fast, lo, hi, pivot, rule, fastExchanges, spans, misplaced);
                    misplacedInAll += misplaced;
                    std::string how = what + ", exchanges in " + std::to_string(spans) + " spans";
                    EXPECT_EQ(ends.i, definedEnds.i) << how;
                    EXPECT_EQ(ends.j, definedEnds.j) << how;
                    EXPECT_EQ(fastExchanges.trace, definedExchanges.trace) << how;
                    EXPECT_TRUE(sameBytes(fast, defined)) << how;
                }
                if (HasFailure()) return;
            }
        }
    }
    // Else the exchanges between stripes would be left untried.
    EXPECT_GT(misplacedInAll, 10'000);
}

// A split that would leave the range whole: every key but the drawn one
// below it, the drawn one the range's last record and so the last of its
// stripe, which every stripe then puts wholly on its left. The range is
// partitioned by the two scans instead, and the sort goes on.
TEST(SharedSort, ASplitThatLeavesTheRangeWholeFallsBackToTheTwoScans)
{
    const ShareRule rule{200, 64, 3};
    for (int32_t size : {777, 768}) {  // a tail, and none
        std::string what = std::to_string(size) + " records";
        std::mt19937_64 random(static_cast<uint64_t>(size));
        std::vector<Segment> input = distinctTable(Keys::random, size, random);
        const Extended largest = scaledExtended(static_cast<Extended>(1), 36);
        input.back() = segmentOf(largest, scaledExtended(largest, 1));
        uint32_t state = 0;
        for (;; ++state) {
            uint32_t drawn = state;
            if (drawBelow(drawn, size) == size - 1) break;
        }
        Border pivot = input.back().left;
        std::vector<Segment> defined = input;
        RecordExchanges definedExchanges{defined.data(), {}};
        two_scan::ScanEnds definedEnds =
            striped::stripedPartitionReference(defined.data(), 0, size - 1, pivot, rule, definedExchanges);
        EXPECT_LT(definedEnds.j, size - 1) << what;
        std::vector<Segment> fast = input;
        RecordExchanges fastExchanges{fast.data(), {}};
        int32_t misplaced = 0;
        two_scan::ScanEnds ends = stripedInPieces(fast, 0, size - 1, pivot, rule, fastExchanges, 1, misplaced);
        EXPECT_EQ(misplaced, 0) << what;
        EXPECT_EQ(ends.i, definedEnds.i) << what;
        EXPECT_EQ(ends.j, definedEnds.j) << what;
        EXPECT_EQ(fastExchanges.trace, definedExchanges.trace) << what;

        std::vector<Segment> sorted = input;
        ExchangeRecords exchange;
        TaskDraw draw;
        sortSegmentsSharedReference(sorted.data(), 0, size - 1, state, rule, 40, exchange, draw);
        EXPECT_TRUE(sortedByLeft(pairsOf(sorted))) << what;
        std::vector<Segment> table = input;
        sortSegmentsOnHelpers(table.data(), 0, size - 1, state, 40, rule, 2);
        EXPECT_TRUE(sameBytes(table, sorted)) << what;
    }
}

// The sort on the helper threads with ranges shared among them, against its
// definition on one thread: the same table, byte for byte, every record its
// own, whatever the number of helpers; with the sharing rules above, small
// tables are shared over several levels, some down to the deepest.
TEST(SharedSort, OnHelpersIsTheSharedLoop)
{
    std::mt19937_64 random(29);
    SCOPED_TRACE("seed 29");
    struct Case {
        int size;
        int32_t forkAt;
        ShareRule rule;
    };
    const Case cases[] = {{700, 5, smallRules[1]},
                          {3000, 40, smallRules[2]},
                          {5000, 40, smallRules[0]},
                          {20'000, 1000, smallRules[3]},
                          {20'000, 40, smallRules[1]}};
    for (auto [keys, name] : sortKinds) {
        for (const Case& c : cases) {
            std::vector<Segment> input = distinctTable(keys, c.size, random);
            auto state = static_cast<uint32_t>(random());
            std::vector<Segment> defined = input;
            ExchangeRecords exchange;
            TaskDraw draw;
            sortSegmentsSharedReference(defined.data(), 0, c.size - 1, state, c.rule, c.forkAt, exchange, draw);
            ASSERT_TRUE(sortedByLeft(pairsOf(defined))) << name;
            for (int helpers : {0, 1, 2, 3, 8}) {
                std::vector<Segment> table = input;
                sortSegmentsOnHelpers(table.data(), 0, c.size - 1, state, c.forkAt, c.rule, helpers);
                EXPECT_TRUE(sameBytes(table, defined)) << name << ", " << c.size << " records, forks from " << c.forkAt
                                                       << ", " << ruleName(c.rule) << ", " << helpers << " helpers";
            }
        }
    }
}

struct UnionCase {
    Pairs pairs;
    bool joined;
};

TEST(CheckUnion, Table)
{
    const Extended above = 0x1.0000000000000002p+0_ext;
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
    SCOPED_TRACE("seed 99");
    for (int round = 0; round < 3000; ++round) {
        int size = 1 + static_cast<int>(random() % 12);
        Pairs pairs;
        for (int k = 0; k < size; ++k) {
            Extended left = static_cast<Extended>(random() % 20) / 2;
            pairs.emplace_back(left, left + static_cast<Extended>(1 + random() % 6) / 2);
        }
        std::vector<Segment> table = tableOf(pairs);
        sortAll(table);
        ASSERT_EQ(checkUnion(table.data(), size), unionIsOneSegment(pairs)) << "round " << round;
    }
}

// Sorted tables of two and three records over every pair of edge keys,
// and random sets: the sweep on keys and the sweep border against border,
// both against merging in Extended (unionIsOneSegment), which shares
// neither's order of borders.
TEST(CheckUnion, EdgeKeysAgreeWithMerging)
{
    std::vector<Extended> keys(std::begin(edgeKeys), std::end(edgeKeys));
    std::sort(keys.begin(), keys.end());
    std::vector<std::vector<Segment>> tables;
    for (size_t a = 0; a < keys.size(); ++a) {
        for (size_t b = a + 1; b < keys.size(); ++b) {
            if (!(keys[a] < keys[b])) continue;
            tables.push_back({segmentOf(keys[a], keys[b])});
            for (size_t c = 0; c < keys.size(); ++c) {
                for (size_t d = c + 1; d < keys.size(); ++d) {
                    if (!(keys[c] < keys[d])) continue;
                    tables.push_back({segmentOf(keys[a], keys[b]), segmentOf(keys[c], keys[d])});
                    if (d + 1 < keys.size() && keys[d] < keys.back()) {
                        tables.push_back({segmentOf(keys[a], keys[b]), segmentOf(keys[c], keys[d]),
                                          segmentOf(keys[d], keys.back())});
                    }
                }
            }
        }
    }
    constexpr unsigned seed = 3;
    std::mt19937_64 random(seed);
    for (int round = 0; round < 2000; ++round) {
        std::vector<Segment> table;
        for (int k = 0; k < 1 + static_cast<int>(random() % 20); ++k) {
            Extended left = edgeKeys[random() % std::size(edgeKeys)];
            if (random() % 2) left = static_cast<Extended>(static_cast<int>(random() % 40) - 20) / 4;
            Extended right = left < 0 && random() % 2 ? -left : left + static_cast<Extended>(1 + random() % 8) / 4;
            if (!(left < right)) continue;
            table.push_back(segmentOf(left, right));
        }
        if (!table.empty()) tables.push_back(table);
    }
    int joined = 0;
    for (std::vector<Segment>& table : tables) {
        sortAll(table);
        auto count = static_cast<int32_t>(table.size());
        bool merged = unionIsOneSegment(pairsOf(table));
        ASSERT_EQ(checkUnion(table.data(), count), merged)
            << "first left border " << valueOf(table[0].left) << ", seed " << seed;
        ASSERT_EQ(checkUnionReference(table.data(), count), merged)
            << "first left border " << valueOf(table[0].left) << ", seed " << seed;
        joined += merged;
    }
    EXPECT_GT(joined, 100);
    EXPECT_LT(joined, static_cast<int>(tables.size()) - 100);
}

// From a fixed state: every value of small ranges, and for large ranges each
// quarter about as often; a draw taken modulo 3 * 2^29 would give the lowest
// third of that range three chances to the others' two.
TEST(RandomBelow, StaysInRangeAndIsUniform)
{
    constexpr uint32_t seed = 20261225;
    seedGenerator(seed);
    for (int32_t n : {1, 2, 3, 7, 1000}) {
        std::vector<int> seen(static_cast<size_t>(n));
        for (int k = 0; k < 100 * n; ++k) {
            int32_t draw = randomBelow(n);
            ASSERT_GE(draw, 0) << "seed " << seed;
            ASSERT_LT(draw, n) << "seed " << seed;
            ++seen[static_cast<size_t>(draw)];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << n << ", seed " << seed;
    }
    constexpr int draws = 40000;
    for (int32_t n : {INT32_MAX, 3 << 29, (1 << 30) + 1}) {
        int quarters[4] = {};
        for (int k = 0; k < draws; ++k) {
            int32_t draw = randomBelow(n);
            ASSERT_GE(draw, 0) << "seed " << seed;
            ASSERT_LT(draw, n) << "seed " << seed;
            ++quarters[static_cast<int64_t>(draw) * 4 / n];
        }
        // 10,000 expected in each; 5 standard deviations are 433.
        for (int q : quarters) EXPECT_NEAR(q, draws / 4, 500) << n << ", seed " << seed;
    }
}

}  // namespace

namespace {

// The program's own sort on one processor, on tables at and above the size
// that helpers sort where there are more: the one-thread loop's very draws
// and exchanges, so the same records in the same places. Ties of left
// borders with right borders of their own make the order within them seen;
// a sort on helpers (or the forked loop on this thread) leaves them in
// another. No thread is started for it.
TEST(SortSegments, OnOneProcessorTheTwoScanLoop)
{
    FakeThreads threads;
    threads.processors = 1;
    installFakeThreads(threads);
    std::mt19937_64 random(20270103);
    for (int32_t size : {2 * sortForkAt - 1, 2 * sortForkAt, 2 * sortForkAt + 12345}) {
        for (int distinct : {3, 1000}) {
            std::vector<Segment> input;
            for (int32_t k = 0; k < size; ++k) {
                auto left = static_cast<Extended>(static_cast<int>(random() % distinct));
                input.push_back(segmentOf(left, left + 1 + static_cast<Extended>(k) / size));
            }
            uint32_t state = static_cast<uint32_t>(random());
            std::vector<Segment> defined = input;
            RecordExchanges exchanges{defined.data(), {}};
            uint32_t after = state;
            auto draw = [&after](int32_t n) { return drawBelow(after, n); };
            sortSegmentsReference(defined.data(), 0, size - 1, exchanges, draw);
            std::vector<Segment> program = input;
            seedGenerator(state);
            sortSegments(program.data(), 0, size - 1);
            const std::string what = std::to_string(size) + " records, " + std::to_string(distinct) + " left borders";
            EXPECT_TRUE(sameBytes(program, defined)) << what;
            EXPECT_TRUE(generatorAt(after)) << what;
        }
    }
    EXPECT_EQ(threads.calls, 0);
    removeFakeThreads();
}

}  // namespace
