// The block sort against the two-scan loop that defines it, on keys and
// draws taken from the input: the same exchanges in the same order, the same
// table and the same draws asked for, with room for 256 waiting ranges and
// with room for 2 (deeper paths then wait in the table).
//
// Input: two bytes give the record count (1 to 4096, little-endian); then
// one byte per record picks its left border from a palette of edge values
// (both zeros, subnormals, values equal but for the last bit, the ends of
// the finite range); every byte after them answers one draw, as its value
// modulo the range asked for. When they run out, draws come from a
// generator started at a fixed number, so that every input replays.
//
// Then the sort of tasks against the forked loop, on the same records: the
// first of those bytes (0 if none) sets the size from which partitions fork,
// 2 + its value modulo 64, and the next four (little-endian, missing ones
// 0) the first task's generator state. The loop's tasks are taken first in
// first, the fast form's last in first with room for 256 waiting ranges and
// at once, inside the fork, with room for 2; the tasks forked, each task's
// exchanges and number of draws, and the table must be the same.
//
// Then the shared sort, with a rule from the next three of those bytes: ranges
// shared from 4 + the first modulo 512 records, blocks of 64 or 128 records,
// 1 to 8 stripes. Each stripe of the whole table's cut is partitioned around
// a pivot from the palette (the sixth byte), which need not be among its
// keys, and must make the exchanges of its definition; and the program's sort
// on helpers (with none, so that the fuzzer stays on one thread) must give
// the table of the definition.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "../tests/extended_oracle.h"
#include "analysis.h"
#include "sort_parts.h"
#include "striped_partition.h"

namespace {

// clang-format off
const Extended palette[] = {
    0.0L, -0.0L, 0x1p-16445_ext, -0x1p-16445_ext, 0x0.fffffffffffffffep-16382_ext, 0x1p-16382_ext, -0x1p-16382_ext,
    1.0L, -1.0L, 0x1.0000000000000002p+0_ext, 0x1.fffffffffffffffep-1_ext, 2.0L, -2.0L,
    0xd1ba8323fe558c61p+13224_ext, -0xd1ba8323fe558c61p+13224_ext, 0x9c3d73864f3805c0p-13351_ext,  // +-10^4000, 10^-4000
    -extendedMax, nextExtended(extendedMax, 0.0L), -4821.375L, 4821.375L, 3.0L, 4.0L, 5.0L, -3.0L,
};
// clang-format on
constexpr size_t paletteSize = sizeof palette / sizeof palette[0];

constexpr uint32_t drawSeed = 0x2545F491u;

struct InputDraws {
    const uint8_t* bytes;
    size_t size;
    size_t next;
    uint32_t state;  // from a fixed start, once the input's bytes are used up
    std::vector<int32_t> asked;
    int32_t operator()(int32_t n)
    {
        asked.push_back(n);
        uint32_t value;
        if (next < size) {
            value = bytes[next++];
        } else {
            state = state * 1664525u + 1013904223u;
            value = state >> 8;
        }
        return static_cast<int32_t>(value % static_cast<uint32_t>(n));
    }
};

struct RecordExchanges {
    const Segment* table;
    std::vector<std::pair<int32_t, int32_t>> trace;
    void operator()(Segment& a, Segment& b)
    {
        ExchangeRecords{}(a, b);
        trace.emplace_back(static_cast<int32_t>(&a - table), static_cast<int32_t>(&b - table));
    }
};

struct Sorted {
    std::vector<Segment> table;
    std::vector<std::pair<int32_t, int32_t>> trace;
    std::vector<int32_t> asked;
};

template <class Sort>
Sorted sortedBy(const std::vector<Segment>& input, const uint8_t* draws, size_t size, Sort sort)
{
    Sorted result{input, {}, {}};
    RecordExchanges exchanges{result.table.data(), {}};
    InputDraws draw{draws, size, 0, drawSeed, {}};
    sort(result.table.data(), static_cast<int32_t>(input.size()) - 1, exchanges, draw);
    result.trace = std::move(exchanges.trace);
    result.asked = std::move(draw.asked);
    return result;
}

bool same(const Sorted& a, const Sorted& b)
{
    return a.trace == b.trace && a.asked == b.asked &&
           std::memcmp(a.table.data(), b.table.data(), a.table.size() * sizeof(Segment)) == 0;
}

struct CountedTaskDraws {
    int32_t draws = 0;
    int32_t operator()(uint32_t& state, int32_t n)
    {
        ++draws;
        return drawBelow(state, n);
    }
};

struct TaskTrace {
    uint32_t state;
    bool ordered;
    std::vector<std::pair<int32_t, int32_t>> trace;
    int32_t draws;
    bool operator==(const TaskTrace&) const = default;
};

enum class Take { first, last, atOnce };

// The whole range's task, then every task forked, on this thread; each
// task's trace kept by its range, which no other task has.
template <class Sort>
struct Tasks {
    Segment* table;
    int32_t forkAt;
    Take take;
    Sort sort;
    std::deque<SortPart> queued;
    std::map<std::pair<int32_t, int32_t>, TaskTrace> traces;
    bool rangeTwice = false;

    void operator()(SortPart task)
    {
        if (take == Take::atOnce) {
            run(task);
        } else {
            queued.push_back(task);
        }
    }
    void run(SortPart task)
    {
        RecordExchanges exchanges{table, {}};
        CountedTaskDraws draw;
        sort(table, task, forkAt, exchanges, *this, draw);
        TaskTrace trace{task.state, task.ordered, std::move(exchanges.trace), draw.draws};
        rangeTwice |= !traces.try_emplace({task.lo, task.hi}, std::move(trace)).second;
    }
};

struct ForkedSorted {
    std::vector<Segment> table;
    std::map<std::pair<int32_t, int32_t>, TaskTrace> traces;
    bool rangeTwice;
};

template <class Sort>
ForkedSorted forkedBy(const std::vector<Segment>& input, uint32_t state, int32_t forkAt, Take take, Sort sort)
{
    ForkedSorted result{input, {}, false};
    Tasks<Sort> tasks{result.table.data(), forkAt, take, sort, {}, {}, false};
    tasks.run(wholeSortPart(result.table.data(), 0, static_cast<int32_t>(input.size()) - 1, state));
    while (!tasks.queued.empty()) {
        SortPart task = take == Take::first ? tasks.queued.front() : tasks.queued.back();
        if (take == Take::first) {
            tasks.queued.pop_front();
        } else {
            tasks.queued.pop_back();
        }
        tasks.run(task);
    }
    result.traces = std::move(tasks.traces);
    result.rangeTwice = tasks.rangeTwice;
    return result;
}

bool same(const ForkedSorted& a, const ForkedSorted& b)
{
    return !a.rangeTwice && !b.rangeTwice && a.traces == b.traces &&
           std::memcmp(a.table.data(), b.table.data(), a.table.size() * sizeof(Segment)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    size_t count = 1 + (size_t{data[0]} | size_t{data[1]} << 8) % 4096;
    data += 2;
    size -= 2;
    if (count > size) count = size;
    if (count == 0) return 0;
    std::vector<Segment> input;
    for (size_t k = 0; k < count; ++k) {
        Extended left = palette[data[k] % paletteSize];
        // Each record's right border its own, so that a record copied over
        // another shows in the table's bytes.
        Extended right = nextExtended(left, extendedMax);
        for (size_t step = k % 5; step > 0; --step) right = nextExtended(right, extendedMax);
        input.push_back(segmentOf(left, right));
    }
    const uint8_t* draws = data + count;
    size_t drawBytes = size - count;
    Sorted defined = sortedBy(input, draws, drawBytes, [](Segment* t, int32_t hi, RecordExchanges& e, InputDraws& d) {
        sortSegmentsReference(t, 0, hi, e, d);
    });
    for (size_t k = 1; k < count; ++k) {
        if (borderLess(defined.table[k].left, defined.table[k - 1].left)) std::abort();
    }
    Sorted fast = sortedBy(input, draws, drawBytes, [](Segment* t, int32_t hi, RecordExchanges& e, InputDraws& d) {
        blockSort<256>(t, 0, hi, e, d);
    });
    if (!same(fast, defined)) std::abort();
    Sorted shallow = sortedBy(input, draws, drawBytes, [](Segment* t, int32_t hi, RecordExchanges& e, InputDraws& d) {
        blockSort<2>(t, 0, hi, e, d);
    });
    if (!same(shallow, defined)) std::abort();

    int32_t forkAt = 2 + (drawBytes > 0 ? draws[0] % 64 : 0);
    uint32_t state = 0;
    for (size_t k = 1; k < 5 && k < drawBytes; ++k) state |= uint32_t{draws[k]} << 8 * (k - 1);
    ForkedSorted forkedLoop = forkedBy(input, state, forkAt, Take::first,
                                       [](Segment* t, SortPart task, int32_t at, auto& e, auto& f, auto& d) {
                                           sortSegmentsForkedReference(t, task, at, e, f, d);
                                       });
    if (forkedLoop.rangeTwice) std::abort();
    for (size_t k = 1; k < count; ++k) {
        if (borderLess(forkedLoop.table[k].left, forkedLoop.table[k - 1].left)) std::abort();
    }
    ForkedSorted tasks = forkedBy(input, state, forkAt, Take::last,
                                  [](Segment* t, SortPart task, int32_t at, auto& e, auto& f, auto& d) {
                                      sortPartWith<256>(t, task, at, e, f, d);
                                  });
    if (!same(tasks, forkedLoop)) std::abort();
    ForkedSorted shallowTasks = forkedBy(input, state, forkAt, Take::atOnce,
                                         [](Segment* t, SortPart task, int32_t at, auto& e, auto& f, auto& d) {
                                             sortPartWith<2>(t, task, at, e, f, d);
                                         });
    if (!same(shallowTasks, forkedLoop)) std::abort();

    auto byte = [&](size_t k) { return k < drawBytes ? draws[k] : uint8_t{0}; };
    ShareRule rule{4 + (byte(5) | (byte(6) & 1) << 8), 64 << (byte(6) >> 1 & 1), 1 + (byte(7) & 7)};
    Border pivot = borderOf(palette[byte(8) % paletteSize]);
    striped::Layout layout = striped::layoutOf(0, static_cast<int32_t>(count) - 1, rule);
    std::vector<Segment> definedStripes = input;
    std::vector<Segment> fastStripes = input;
    RecordExchanges definedExchanges{definedStripes.data(), {}};
    RecordExchanges fastExchanges{fastStripes.data(), {}};
    for (int32_t s = 0; s < striped::stripeCount(layout); ++s) {
        int32_t definedLeft = striped::stripeScansReference(definedStripes.data(), layout, s, pivot, definedExchanges);
        int32_t fastLeft = striped::partitionStripe(fastStripes.data(), layout, s, pivot, fastExchanges);
        if (fastLeft != definedLeft || fastExchanges.trace != definedExchanges.trace) std::abort();
    }
    std::vector<Segment> shared = input;
    ExchangeRecords exchange;
    TaskDraw taskDraw;
    sortSegmentsSharedReference(shared.data(), 0, static_cast<int32_t>(count) - 1, state, rule, forkAt, exchange,
                                taskDraw);
    for (size_t k = 1; k < count; ++k) {
        if (borderLess(shared[k].left, shared[k - 1].left)) std::abort();
    }
    std::vector<Segment> onHelpers = input;
    sortSegmentsOnHelpers(onHelpers.data(), 0, static_cast<int32_t>(count) - 1, state, forkAt, rule, 0);
    if (std::memcmp(onHelpers.data(), shared.data(), count * sizeof(Segment)) != 0) std::abort();
    return 0;
}
