// The stages of a run, each alone, per segment: reading answers from blocks,
// converting both borders (in the input's three styles, and midpoints that
// only the exact path decides), the sort, the sweep, and
// writing the prompts. bench/run.py adds them up beside the whole process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "border_answer.h"
#include "border_text.h"
#include "console.h"
#include "decimal_exact.h"
#include "decimal_scan.h"
#include "dialogue.h"
#include "extended_oracle.h"
#include "number_text.h"
#include "pool.h"
#include "segments.h"
#include "sort_parts.h"

namespace {

// Border lines as the generator writes them, "-4821.375 -4819.902" in the
// decimal style.
std::vector<std::string> borderLines(size_t count, BorderStyle style)
{
    std::mt19937_64 random(1);
    std::vector<std::string> lines;
    lines.reserve(count);
    char left[64], right[64];
    for (size_t k = 0; k < count; ++k) {
        int64_t start = static_cast<int64_t>(random() % 2'000'000'000) - 1'000'000'000;
        writeBorder(left, sizeof left, start, style);
        writeBorder(right, sizeof right, start + 1000 + static_cast<int64_t>(random() % 300), style);
        lines.push_back(std::string(left) + " " + right);
    }
    return lines;
}

// Midpoints between neighbouring extended values in [0.5, 1), written out
// whole (65 digits): the fast path cannot tell these, the exact one decides.
std::vector<std::string> midpointLines(size_t count)
{
    std::mt19937_64 random(1);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        std::string line;
        for (int side = 0; side < 2; ++side) {
            // (2m + 1) / 2^65 = (2m + 1) * 5^65 / 10^65, the digits by long multiplication.
            uint64_t m = random() | uint64_t{1} << 63;
            std::vector<uint32_t> number{static_cast<uint32_t>(2 * m + 1), static_cast<uint32_t>((2 * m + 1) >> 32),
                                         static_cast<uint32_t>(m >> 63)};
            for (int five = 0; five < 65; ++five) {
                uint64_t carry = 0;
                for (uint32_t& limb : number) {
                    uint64_t product = uint64_t{limb} * 5 + carry;
                    limb = static_cast<uint32_t>(product);
                    carry = product >> 32;
                }
                if (carry != 0) number.push_back(static_cast<uint32_t>(carry));
            }
            std::string digits;
            while (!number.empty()) {
                uint64_t remainder = 0;
                for (size_t at = number.size(); at-- > 0;) {
                    uint64_t part = remainder << 32 | number[at];
                    number[at] = static_cast<uint32_t>(part / 10);
                    remainder = part % 10;
                }
                digits += static_cast<char>('0' + remainder);
                while (!number.empty() && number.back() == 0) number.pop_back();
            }
            std::reverse(digits.begin(), digits.end());
            if (side == 1) line += ' ';
            line += "0.";
            line.append(65 - digits.size(), '0');
            line += digits;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<Segment> randomTable(size_t count)
{
    std::mt19937_64 random(2);
    std::vector<Segment> table(count);
    for (Segment& segment : table) {
        int64_t milli = static_cast<int64_t>(random() % 20'000'000'000ull) - 10'000'000'000;
        long double left = static_cast<long double>(milli) / 1000;
        segment = segmentOf(left, left + 1);
    }
    return table;
}

// The fixed sizes of the stage inputs, or a few records for a smoke run
// (SEGMENTS_BENCH_SMOKE set), which only shows that every stage runs.
size_t stageCount(size_t full) { return std::getenv("SEGMENTS_BENCH_SMOKE") != nullptr ? 1 << 10 : full; }

void perSegment(benchmark::State& state, size_t count)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.counters["ns_per_segment"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void convertBorders(benchmark::State& state, const std::vector<std::string>& lines)
{
    for (auto _ : state) {
        for (const std::string& line : lines) {
            BorderTexts texts = splitBorders(line);
            ParsedReal left = parseReal(texts.left);
            ParsedReal right = parseReal(texts.right);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    perSegment(state, lines.size());
}

void BM_ParseFast(benchmark::State& state)
{
    convertBorders(state, borderLines(stageCount(1 << 16), BorderStyle::decimal));
}
void BM_ParseRoundtrip(benchmark::State& state)
{
    convertBorders(state, borderLines(stageCount(1 << 16), BorderStyle::roundtrip));
}
void BM_ParseScientific(benchmark::State& state)
{
    convertBorders(state, borderLines(stageCount(1 << 16), BorderStyle::scientific));
}
void BM_ParseExact(benchmark::State& state) { convertBorders(state, midpointLines(stageCount(1 << 12))); }

// The whole pass the program makes over an answer before it stores it (the
// split, both conversions, the order of the borders), on BM_ParseFast's texts.
void BM_ConvertAnswers(benchmark::State& state)
{
    std::vector<std::string> lines = borderLines(stageCount(1 << 16), BorderStyle::decimal);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(convertBorderAnswer(line));
    }
    perSegment(state, lines.size());
}

// The exact conversion alone on the texts of BM_ParseExact, from their scan.
void BM_RoundExact(benchmark::State& state)
{
    std::vector<std::string> lines = midpointLines(stageCount(1 << 12));
    for (auto _ : state) {
        for (const std::string& line : lines) {
            BorderTexts texts = splitBorders(line);
            for (std::string_view text : {texts.left, texts.right}) {
                DecimalText decimal = scanDecimal(text);
                benchmark::DoNotOptimize(roundDecimalExactly(decimal));
            }
        }
    }
    perSegment(state, lines.size());
}

// The console reads a real file in blocks and splits it into answers; the
// prompts go to /dev/null.
int devNull = -1;
int inputFile = -1;

SystemResult outcome(ssize_t count)
{
    if (count < 0) return {SystemResult::failed, 0, errno};
    return {SystemResult::done, static_cast<size_t>(count), 0};
}
SystemResult fileRead(int, void* buffer, size_t size) { return outcome(::read(inputFile, buffer, size)); }
SystemResult nullWrite(int, const void* buffer, size_t size) { return outcome(::write(devNull, buffer, size)); }

void useBenchConsole()
{
    if (devNull < 0) devNull = ::open("/dev/null", O_WRONLY);
    consoleSystem = osConsoleSystem;
    consoleSystem.read = fileRead;
    consoleSystem.write = nullWrite;
    resetConsole();
}

void BM_ReadAnswers(benchmark::State& state)
{
    size_t count = stageCount(1 << 20);
    char path[] = "/tmp/segments-bench-XXXXXX";
    inputFile = ::mkstemp(path);
    ::unlink(path);
    std::string block;
    for (const std::string& line : borderLines(count, BorderStyle::decimal)) block += line + "\n";
    if (::write(inputFile, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        state.SkipWithError("write");
    for (auto _ : state) {
        ::lseek(inputFile, 0, SEEK_SET);
        useBenchConsole();
        for (size_t k = 0; k < count; ++k) benchmark::DoNotOptimize(readAnswer());
    }
    ::close(inputFile);
    perSegment(state, count);
}

void BM_WritePrompts(benchmark::State& state)
{
    auto count = static_cast<int32_t>(stageCount(1 << 20));
    useBenchConsole();
    for (auto _ : state) {
        for (int32_t k = 0; k < count; ++k) writeBorderPrompt(k + 9'000'000);  // seven-digit indices
        closeConsole();
    }
    perSegment(state, static_cast<size_t>(count));
}

enum class SortKeys { random, ascending, equal };

std::vector<Segment> sortInput(size_t count, SortKeys keys)
{
    if (keys == SortKeys::random) return randomTable(count);
    std::vector<Segment> table(count);
    for (size_t k = 0; k < count; ++k) {
        long double left = keys == SortKeys::ascending ? static_cast<long double>(k) / 8 : -4821.375L;
        table[k] = segmentOf(left, left + 1);
    }
    return table;
}

// The program's sort, or the two-scan loop that defines it, on a fresh copy
// of the input each time.
// How a copy of the table is sorted: by the two-scan loop that defines the
// sort, by the block form on one thread (the program's sort on one
// processor), or as the program sorts it (sortSegments: on every processor
// this process may use, for a table large enough to fork).
enum class SortForm { loop, block, program };

void sortCopies(benchmark::State& state, SortForm form, SortKeys keys)
{
    std::vector<Segment> input = sortInput(static_cast<size_t>(state.range(0)), keys);
    std::vector<Segment> table(input.size());
    int32_t hi = static_cast<int32_t>(input.size()) - 1;
    seedRandom();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(input.begin(), input.end(), table.begin());
        state.ResumeTiming();
        ExchangeRecords exchange;
        auto draw = [](int32_t n) { return randomBelow(n); };
        switch (form) {
        case SortForm::loop: sortSegmentsReference(table.data(), 0, hi, exchange, draw); break;
        case SortForm::block: blockSort<256>(table.data(), 0, hi, exchange, draw); break;
        case SortForm::program: sortSegments(table.data(), 0, hi); break;
        }
        benchmark::ClobberMemory();
    }
    perSegment(state, table.size());
}

void BM_Sort(benchmark::State& state) { sortCopies(state, SortForm::program, SortKeys::random); }
void BM_SortLoop(benchmark::State& state, SortKeys keys) { sortCopies(state, SortForm::loop, keys); }
void BM_SortFast(benchmark::State& state, SortKeys keys) { sortCopies(state, SortForm::block, keys); }

// The sort stage as one thread makes it, through the interface of tasks, on
// the same 10^7 random records as BM_Sort's largest: without forks
// (forkAt 0 here), which is the program's sort, or with the rule of forks
// and the tasks taken one after another from a stack, which shows what the
// forks alone cost. A sort on several threads is paired with these.
void BM_SortOneThread(benchmark::State& state)
{
    std::vector<Segment> input = randomTable(stageCount(10'000'000));
    std::vector<Segment> table(input.size());
    int32_t hi = static_cast<int32_t>(input.size()) - 1;
    int32_t forkAt = state.range(0) == 0 ? INT32_MAX : static_cast<int32_t>(state.range(0));
    uint32_t seed = 20270103;
    std::vector<SortPart> forked;
    auto fork = [&forked](SortPart task) { forked.push_back(task); };
    ExchangeRecords exchange;
    size_t tasks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(input.begin(), input.end(), table.begin());
        state.ResumeTiming();
        forked.push_back(wholeSortPart(table.data(), 0, hi, seed));
        while (!forked.empty()) {
            SortPart task = forked.back();
            forked.pop_back();
            sortPart<256>(table.data(), task, forkAt, exchange, fork);
            ++tasks;
        }
        benchmark::ClobberMemory();
    }
    perSegment(state, table.size());
    state.counters["tasks"] = static_cast<double>(tasks) / static_cast<double>(state.iterations());
}

// The sort stage on all the processors this process may use, as the
// program sorts a table of this size (sortSegments), on the same records as
// BM_SortOneThread: argument 0 is the program's rule of forks, another
// number is forkAt. The helpers are started and stopped in each run, as in
// the program.
void BM_SortOnHelpers(benchmark::State& state)
{
    std::vector<Segment> input = randomTable(stageCount(10'000'000));
    std::vector<Segment> table(input.size());
    int32_t hi = static_cast<int32_t>(input.size()) - 1;
    int32_t forkAt = state.range(0) == 0 ? sortForkAt : static_cast<int32_t>(state.range(0));
    uint32_t seed = 20270103;
    int helpers = usableProcessors() - 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(input.begin(), input.end(), table.begin());
        state.ResumeTiming();
        sortSegmentsOnHelpers(table.data(), 0, hi, seed, forkAt, helpers);
        benchmark::ClobberMemory();
    }
    perSegment(state, table.size());
    state.counters["helpers"] = helpers;
}

// The sweep over overlapping segments, which it reads to the end; the
// program's sweep or the border-against-border one that defines it.
void sweepChain(benchmark::State& state, bool (*sweep)(const Segment*, int32_t))
{
    std::vector<Segment> table(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = segmentOf(static_cast<long double>(k), static_cast<long double>(k) + 1.5L);
    }
    for (auto _ : state) benchmark::DoNotOptimize(sweep(table.data(), static_cast<int32_t>(table.size())));
    perSegment(state, table.size());
}

void BM_Sweep(benchmark::State& state) { sweepChain(state, checkUnion); }
void BM_SweepDefined(benchmark::State& state) { sweepChain(state, checkUnionReference); }

BENCHMARK(BM_ReadAnswers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRoundtrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseScientific)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAnswers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrompts)->Unit(benchmark::kMillisecond);
// The program's sort, timed by the clock: its helpers' time is not the
// calling thread's.
BENCHMARK(BM_Sort)->RangeMultiplier(10)->Range(10'000, 10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
// bench/run.py compares these two side by side.
void sortSizes(benchmark::internal::Benchmark* sizes)
{
    sizes->RangeMultiplier(10)->Range(10'000, 10'000'000)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_SortLoop, random, SortKeys::random)->Apply(sortSizes);
BENCHMARK_CAPTURE(BM_SortFast, random, SortKeys::random)->Apply(sortSizes);
BENCHMARK_CAPTURE(BM_SortLoop, ascending, SortKeys::ascending)->Apply(sortSizes);
BENCHMARK_CAPTURE(BM_SortFast, ascending, SortKeys::ascending)->Apply(sortSizes);
BENCHMARK_CAPTURE(BM_SortLoop, equal, SortKeys::equal)->Apply(sortSizes);
BENCHMARK_CAPTURE(BM_SortFast, equal, SortKeys::equal)->Apply(sortSizes);
BENCHMARK(BM_SortOneThread)->Arg(0)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortOnHelpers)->Arg(0)->Arg(4096)->Arg(16384)->Arg(262144)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sweep)->RangeMultiplier(10)->Range(10'000, 10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepDefined)->RangeMultiplier(10)->Range(10'000, 10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
