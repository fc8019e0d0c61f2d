// The stages of a run, each alone, per segment: reading answers from blocks,
// converting both borders (fast and exact paths), the sort, the sweep, and
// writing the prompts. bench/run.py adds them up beside the whole process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "console.h"
#include "dialogue.h"
#include "number_text.h"
#include "segments.h"

namespace {

// Border lines as the generator writes them: "-4821.375 -4819.902".
std::vector<std::string> borderLines(size_t count, bool exact)
{
    std::mt19937_64 random(1);
    std::vector<std::string> lines;
    lines.reserve(count);
    char text[96];
    for (size_t k = 0; k < count; ++k) {
        long long left = static_cast<long long>(random() % 2'000'000'000) - 1'000'000'000;
        long long right = left + 1000 + static_cast<long long>(random() % 300);
        if (exact) {  // 22 significant digits and a power beyond 10^27: only strtold decides these
            std::snprintf(text, sizeof text, "%lld.%03lld1234567891e-30 %lld.%03lld1234567891e-30", left / 1000,
                          std::llabs(left % 1000), right / 1000, std::llabs(right % 1000));
        } else {
            std::snprintf(text, sizeof text, "%lld.%03lld %lld.%03lld", left / 1000, std::llabs(left % 1000),
                          right / 1000, std::llabs(right % 1000));
        }
        lines.emplace_back(text);
    }
    return lines;
}

std::vector<Segment> randomTable(size_t count)
{
    std::mt19937_64 random(2);
    std::vector<Segment> table(count);
    for (Segment& segment : table) {
        long double left = static_cast<long double>(random() % 10'000'000'000ull) / 1000;
        segment = makeSegment(left, left + 1);
    }
    return table;
}

void perSegment(benchmark::State& state, size_t count)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.counters["ns_per_segment"] = benchmark::Counter(
        static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void convertBorders(benchmark::State& state, bool exact)
{
    std::vector<std::string> lines = borderLines(1 << 16, exact);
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

void BM_ParseFast(benchmark::State& state) { convertBorders(state, false); }
void BM_ParseExact(benchmark::State& state) { convertBorders(state, true); }

// The console reads a real file in blocks and splits it into answers; the
// prompts go to /dev/null.
int devNull = -1;
int inputFile = -1;

ssize_t fileRead(int, void* buffer, size_t size) { return ::read(inputFile, buffer, size); }
ssize_t nullWrite(int, const void* buffer, size_t size) { return ::write(devNull, buffer, size); }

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
    size_t count = 1 << 20;
    char path[] = "/tmp/segments-bench-XXXXXX";
    inputFile = ::mkstemp(path);
    ::unlink(path);
    std::string block;
    for (const std::string& line : borderLines(count, false)) block += line + "\n";
    if (::write(inputFile, block.data(), block.size()) != static_cast<ssize_t>(block.size())) state.SkipWithError("write");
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
    int32_t count = 1 << 20;
    useBenchConsole();
    for (auto _ : state) {
        for (int32_t k = 0; k < count; ++k) writeBorderPrompt(k + 9'000'000);  // seven-digit indices
        closeConsole();
    }
    perSegment(state, static_cast<size_t>(count));
}

void BM_Sort(benchmark::State& state)
{
    std::vector<Segment> shuffled = randomTable(static_cast<size_t>(state.range(0)));
    std::vector<Segment> table;
    seedRandom();
    for (auto _ : state) {
        state.PauseTiming();
        table = shuffled;
        state.ResumeTiming();
        sortSegments(table.data(), 0, static_cast<int32_t>(table.size()) - 1);
    }
    perSegment(state, table.size());
}

void BM_Sweep(benchmark::State& state)
{
    std::vector<Segment> table(static_cast<size_t>(state.range(0)));
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = makeSegment(static_cast<long double>(k), static_cast<long double>(k) + 1.5L);
    }
    for (auto _ : state) benchmark::DoNotOptimize(checkUnion(table.data(), static_cast<int32_t>(table.size())));
    perSegment(state, table.size());
}

BENCHMARK(BM_ReadAnswers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrompts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->RangeMultiplier(10)->Range(10'000, 10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sweep)->RangeMultiplier(10)->Range(10'000, 10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
