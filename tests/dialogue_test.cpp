// The dialogue: the split of a border answer, count and border answers with
// their messages, the prompts, the errors that end it, and the same bytes
// out with helpers converting ahead as with none.
#include "dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "affinity.h"
#include "ahead.h"
#include "border_answer.h"
#include "counting_pool.h"
#include "deadline.h"
#include "extended_oracle.h"
#include "fake_console.h"
#include "fake_threads.h"
#include "memory_system.h"
#include "pool.h"

namespace {

using namespace std::string_literals;

TEST(SplitBorders, Table)
{
    struct Case {
        std::string answer;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {"0 1", "0", " 1"},   {"0  1", "0", "  1"}, {" 0 1", "", " 0 1"},       {"01", "", "01"},       {"", "", ""},
        {"0 1 ", "0", " 1 "}, {"0\t1", "", "0\t1"}, {"1\0x 2"s, "1\0x"s, " 2"}, {"a b c", "a", " b c"},
    };
    for (const Case& c : cases) {
        BorderTexts texts = splitBorders(c.answer);
        EXPECT_EQ(texts.left, c.left) << c.answer;
        EXPECT_EQ(texts.right, c.right) << c.answer;
    }
}

const std::string header = "The program determines if the join of the segments is a segment\r\n";
const std::string countPrompt = "Input the number of lines -> ";
const std::string formatMessage = "Invalid number format!\r\n";
const std::string positiveMessage = "The number should be positive!\r\n";
const std::string orderMessage = "The right border should be more than the left!\r\n";

std::string borderPrompt(int index)
{
    return "Input left and right borders of the segment #" + std::to_string(index) + " divided with a space -> ";
}

struct DialogueRun {
    std::string output;
    std::string errors;
    int code;  // 0 when the dialogue returned
    std::vector<std::pair<Extended, Extended>> segments;
};

DialogueRun dialogue(const std::string& input)
{
    FakeConsole system;
    system.input = input;
    installFake(system);
    DialogueRun run{"", "", 0, {}};
    try {
        readSegments();
        closeConsole();
        for (int32_t k = 0; k < segmentCount; ++k) {
            run.segments.emplace_back(valueOf(segmentTable[k].left), valueOf(segmentTable[k].right));
        }
    } catch (const ProcessEnd& end) {
        run.code = end.code;
    }
    stopPool();  // the helpers the dialogue leaves for the sort
    run.output = system.output;
    run.errors = system.errors;
    removeFake();
    return run;
}

TEST(ReadSegments, CountAnswers)
{
    struct Case {
        std::string answer;
        std::string message;  // empty: accepted with the count below
        int count;
    };
    // clang-format off
    const Case cases[] = {
        {"3", "", 3}, {" 3", "", 3}, {"+3", "", 3}, {"003", "", 3}, {"$A", "", 10}, {"x1A", "", 26},
        {"0x10", "", 16}, {"12\0" "abc"s, "", 12}, {"2\r", "", 2},
        {"0", positiveMessage, 0}, {"-0", positiveMessage, 0}, {"-5", positiveMessage, 0},
        {"$FFFFFFFF", positiveMessage, 0}, {"$80000000", positiveMessage, 0}, {"-2147483648", positiveMessage, 0},
        {"3 ", formatMessage, 0}, {"3.0", formatMessage, 0}, {"abc", formatMessage, 0}, {"", formatMessage, 0},
        {"2147483648", formatMessage, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (c.message.empty()) {
            std::string input = c.answer + "\n";
            std::string expected = header + countPrompt;
            for (int k = 0; k < c.count; ++k) {
                input += std::to_string(k) + " " + std::to_string(k + 1) + "\n";
                expected += borderPrompt(k);
            }
            DialogueRun run = dialogue(input);
            EXPECT_EQ(run.code, 0) << c.answer;
            EXPECT_EQ(run.output, expected) << c.answer;
            EXPECT_EQ(run.segments.size(), static_cast<size_t>(c.count)) << c.answer;
        } else {
            DialogueRun run = dialogue(c.answer + "\n1\n0 1\n");
            EXPECT_EQ(run.output, header + countPrompt + c.message + countPrompt + borderPrompt(0)) << c.answer;
            EXPECT_EQ(run.segments.size(), 1u) << c.answer;
        }
    }
}

TEST(ReadSegments, BorderAnswers)
{
    struct Case {
        std::string answer;
        std::string message;  // empty: stored as below
        Extended left;
        Extended right;
    };
    // clang-format off
    const Case cases[] = {
        {"0 1", "", 0, 1}, {"0  1", "", 0, 1}, {"-1e3 1E3", "", -1000, 1000}, {"0.5 .75", "", 0.5L, 0.75L},
        {". 1", "", 0, 1}, {"e5 1", "", 0, 1}, {"1\0x 2"s, "", 1, 2}, {"0 1\r", "", 0, 1},
        {"1 1.0000000000000000001", "", 1, 0x1.0000000000000002p+0_ext}, {"-0 1e-4950", "", -0.0L, 0x3p-16445_ext},
        {" 0 1", formatMessage, 0, 0}, {"0\t1", formatMessage, 0, 0}, {"0 1 ", formatMessage, 0, 0},
        {"0 1 2", formatMessage, 0, 0}, {"1,5 2", formatMessage, 0, 0}, {"x 1", formatMessage, 0, 0},
        {"1 x", formatMessage, 0, 0}, {"1", formatMessage, 0, 0}, {"", formatMessage, 0, 0},
        {"1 1e99999", formatMessage, 0, 0}, {"inf 1", formatMessage, 0, 0},
        {"1 1", orderMessage, 0, 0}, {"2 1", orderMessage, 0, 0}, {"-0 0", orderMessage, 0, 0},
        {"-. 0", orderMessage, 0, 0}, {"1 1.00000000000000000005421", orderMessage, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (c.message.empty()) {
            DialogueRun run = dialogue("1\n" + c.answer + "\n");
            ASSERT_EQ(run.segments.size(), 1u) << c.answer;
            EXPECT_EQ(run.segments[0].first, c.left) << c.answer;
            EXPECT_EQ(isNegative(run.segments[0].first), isNegative(c.left)) << c.answer;
            EXPECT_EQ(run.segments[0].second, c.right) << c.answer;
            EXPECT_EQ(run.output, header + countPrompt + borderPrompt(0)) << c.answer;
        } else {
            DialogueRun run = dialogue("1\n" + c.answer + "\n0 1\n");
            EXPECT_EQ(run.output, header + countPrompt + borderPrompt(0) + c.message + borderPrompt(0)) << c.answer;
            ASSERT_EQ(run.segments.size(), 1u) << c.answer;
            EXPECT_EQ(run.segments[0].second, 1) << c.answer;
        }
    }
}

TEST(ReadSegments, IndicesAdvanceOnlyWhenStored)
{
    DialogueRun run = dialogue("3\n4 6\nbad\n0 2\n2 2\n2 4\n");
    EXPECT_EQ(run.output, header + countPrompt + borderPrompt(0) + borderPrompt(1) + formatMessage + borderPrompt(1) +
                              borderPrompt(2) + orderMessage + borderPrompt(2));
    EXPECT_EQ(run.segments, (std::vector<std::pair<Extended, Extended>>{{4, 6}, {0, 2}, {2, 4}}));
}

TEST(WriteBorderPrompt, AtTheEndOfTheOutputBuffer)
{
    // The prompt is put together in the output buffer itself: wherever the
    // buffer's end falls around the prompt's length, the bytes come out whole,
    // followed by what is written next, and no write is longer than the buffer.
    for (int32_t index : {7, 42, 12345, 12345678}) {
        const std::string prompt = borderPrompt(index);
        for (size_t free = prompt.size() - 1; free <= prompt.size() + 11; ++free) {
            FakeConsole system;
            installFake(system);
            const std::string filler(outputCapacity - free, '.');
            writeText(filler);
            writeBorderPrompt(index);
            writeText("|");
            closeConsole();
            removeFake();
            const std::string where = "#" + std::to_string(index) + " with " + std::to_string(free) + " bytes free";
            EXPECT_LE(system.longestWrite, outputCapacity) << where;
            ASSERT_EQ(system.output.size(), filler.size() + prompt.size() + 1) << where;
            EXPECT_EQ(system.output.find_first_not_of('.'), filler.size()) << where;
            EXPECT_EQ(system.output.substr(filler.size()), prompt + "|") << where;
        }
    }
}

TEST(WriteBorderPrompt, IndexTextCountedUpAndWrittenAnew)
{
    // The index text is kept and counted up from one prompt to the next;
    // each run below is the sequence of indices a dialogue or a caller asks
    // for, through the carries that give the index a digit, repeats (a refused
    // answer), jumps and indices beyond the table's count.
    std::vector<std::vector<int32_t>> runs;
    for (int64_t power = 10; power <= 1'000'000'000; power *= 10) {
        auto index = static_cast<int32_t>(power);
        runs.push_back({index - 2, index - 1, index, index, index + 1});
    }
    // A refused answer right after each way of counting up: the last digit
    // alone, a carry into the tens (19 to 20), through a run of nines (99 to
    // 100, 1099 to 1100), into a new digit (9 to 10, 9999999 to 10000000) and
    // past the eight digits the kept text holds.
    for (int32_t index : {1, 21, 10, 20, 30, 90, 110, 1020, 12'345'680, 100, 200, 1000, 1100, 2000, 10'000'000,
                          99'999'990, 100'000'000}) {
        runs.push_back({index - 1, index, index, index + 1, index + 1, index + 2});
    }
    runs.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 19, 20, 21, 99, 100});
    runs.push_back({1999, 2000, 2000, 2001, 1099, 1100, 1099, 1100, 3, 3});
    runs.push_back({89'478'483, 89'478'484, 0, 1});
    runs.push_back({-2, -1, 0, 1, -1, -1, 0});
    runs.push_back({2'147'483'646, 2'147'483'647, std::numeric_limits<int32_t>::min(), 2'147'483'647, 0});
    for (const std::vector<int32_t>& run : runs) {
        FakeConsole system;
        installFake(system);
        std::string expected;
        for (int32_t index : run) {
            writeBorderPrompt(index);
            expected += borderPrompt(index);
        }
        closeConsole();
        removeFake();
        EXPECT_EQ(system.output, expected) << "from " << run.front();
    }
}

TEST(ReadSegments, EndOfInputAndTableErrors)
{
    struct Case {
        std::string input;
        int code;
        std::string output;
    };
    const Case cases[] = {
        {"", 100, header + countPrompt + "Runtime error 100 at 00000006\r\n"},
        {"2\n0 1\n", 100,
         header + countPrompt + borderPrompt(0) + borderPrompt(1) + "Runtime error 100 at 00000006\r\n"},
        {"\r", 100, header + countPrompt + formatMessage + countPrompt + "Runtime error 100 at 00000006\r\n"},
        {"2147483647\n", 201, header + countPrompt + "Runtime error 201 at 0000000A\r\n"},
        {"89478486\n", 201, header + countPrompt + "Runtime error 201 at 0000000A\r\n"},
    };
    for (const Case& c : cases) {
        DialogueRun run = dialogue(c.input);
        EXPECT_EQ(run.code, c.code) << c.input;
        EXPECT_EQ(run.output, c.output) << c.input;
        EXPECT_EQ(run.errors, "") << c.input;  // standard output did not fail
    }
}

// A whole dialogue on a scripted console: the bytes out, the exit code (0
// when the dialogue returned) and the table as it was left.
struct Finished {
    std::string output;
    int code;
    std::string table;
    int tasks;      // of the jobs the dialogue posted to the helpers
    int byHelpers;  // of them
};

// With leaveToHelpers the main thread leaves every task of a posted job to
// the helpers and waits for them (counting_pool.h).
Finished runDialogue(const std::string& input, bool terminal, std::vector<size_t> chunks, bool leaveToHelpers = false)
{
    FakeConsole system;
    system.input = input;
    system.terminal = terminal;
    system.chunkSizes = std::move(chunks);
    installFake(system);
    CountingPool counting;
    counting.leaveToHelpers = leaveToHelpers;
    installCountingPool(counting);
    Finished run{"", 0, "", 0, 0};
    try {
        readSegments();
        closeConsole();
        run.table.assign(reinterpret_cast<const char*>(segmentTable), sizeof(Segment) * segmentCount);
    } catch (const ProcessEnd& end) {
        run.code = end.code;
    }
    stopPool();  // the helpers the dialogue leaves for the sort
    removeCountingPool();
    run.tasks = counting.tasks;
    run.byHelpers = counting.byHelpers;
    run.output = system.output;
    removeFake();
    return run;
}

void expectSameRun(const Finished& worked, const Finished& alone, const std::string& what)
{
    EXPECT_EQ(worked.code, alone.code) << what;
    EXPECT_TRUE(worked.output == alone.output) << what;
    EXPECT_TRUE(worked.table == alone.table) << what;
}

// The dialogue with helpers converting ahead (input not a terminal, as here
// with more than one processor) against the same dialogue with none (a
// terminal), on answers of every kind mixed at random so that they fall
// across the helpers' chunks and the console's blocks, read whole or in
// pieces: the same bytes out, the same end and the same table.
TEST(ReadSegments, HelpersChangeNothing)
{
    Watchdog watchdog("ReadSegments.HelpersChangeNothing");
    FakeThreads threads;
    installFakeThreads(threads);
    auto runOn = [](const std::string& input, bool terminal, size_t chunk) {
        return runDialogue(input, terminal, {chunk});
    };
    std::set<int> ends;
    std::mt19937 random(20261225);
    struct Odd {
        std::string line;
        bool stored;
    };
    const Odd odd[] = {{"1 1", false},         {"x 1", false},  {"", false},       {" 0 1", false},
                       {"0 1 ", false},        {"0\t1", false}, {"2 1\r", false},  {"0\r 1", true},
                       {"3 4\x1a junk", true}, {"\r", false},   {"1\0x 2"s, true}, {"-0 0", false},
                       {"1e5000 1", false},    {"\x1a", false}};
    for (int round = 0; round < 6; ++round) {
        int count = 6000 + round * 500;
        std::string input = std::to_string(count) + "\n";
        for (int stored = 0; stored < count;) {
            unsigned pick = random() % 16;
            if (pick < 10) {
                // Leading zeros move the lines' starts across the chunks.
                input += std::string(random() % 12, '0') + std::to_string(stored) + "." +
                         std::to_string(random() % 1000) + " " + std::to_string(stored + 1) +
                         (pick == 0 ? "\r\n" : "\n");
                ++stored;
            } else if (pick == 10 && random() % 40 == 0) {
                input += std::string(300'000, '0') + "1 2\n";  // longer than a block
                ++stored;
            } else {
                const Odd& line = odd[random() % std::size(odd)];
                input += line.line + "\n";
                stored += line.stored;
            }
        }
        // Without its last lines a run may end at the end of input instead
        // (some odd answers are stored too: the count may be reached earlier).
        if (round % 2 == 1) input.resize(input.size() - 4000);
        for (size_t chunk : {size_t{1} << 30, size_t{65536}, size_t{4093}}) {
            Finished alone = runOn(input, true, chunk);
            Finished worked = runOn(input, false, chunk);
            expectSameRun(worked, alone, std::to_string(round) + " " + std::to_string(chunk));
            ends.insert(alone.code);
        }
    }
    EXPECT_EQ(ends, (std::set<int>{0, 100}));  // some runs complete, some end at the end of input
    removeFakeThreads();
}

// Chain answers "k k+1", count first: a long piped input.
std::string chainInput(int count)
{
    std::string input = std::to_string(count) + "\n";
    for (int k = 0; k < count; ++k) input += std::to_string(k) + " " + std::to_string(k + 1) + "\n";
    return input;
}

// Helpers that cannot be had, at the first thread's start, at a later one or
// at every one, or with one processor: the same run as with none at all.
TEST(ReadSegments, HelpersThatCannotBeHadChangeNothing)
{
    Watchdog watchdog("ReadSegments.HelpersThatCannotBeHadChangeNothing");
    struct Case {
        const char* name;
        int processors;
        std::function<bool(int)> refuse;
    };
    const Case cases[] = {
        {"first start refused", 8, [](int call) { return call == 1; }},
        {"second start refused", 8, [](int call) { return call == 2; }},
        {"every start refused", 8, [](int) { return true; }},
        {"one processor", 1, [](int) { return false; }},
    };
    const std::string input = chainInput(60000) + "0 1\n";
    for (const Case& c : cases) {
        FakeThreads threads;
        installFakeThreads(threads);
        Finished alone = runDialogue(input, true, {size_t{1} << 30});
        threads.processors = c.processors;
        threads.refuse = c.refuse;
        threads.calls = 0;
        for (size_t chunk : {size_t{1} << 30, size_t{4093}}) {
            Finished worked = runDialogue(input, false, {chunk});
            expectSameRun(worked, alone, c.name);
        }
        removeFakeThreads();
    }
}

// On a long piped input the helpers convert the answers: the main thread
// waits for their results here, so that a helper path that does no work
// (lines it never takes, results it never finds) shows on any machine. Every
// line is 16 bytes, so no chunk holds more lines than a chunk keeps results
// for, and many chunks begin right at a line: each answer but those that came
// with a read has a helper's result.
TEST(ReadSegments, HelpersDoTheWork)
{
    Watchdog watchdog("ReadSegments.HelpersDoTheWork");
    FakeThreads threads;
    installFakeThreads(threads);
    const int count = 200000;
    std::string input = std::to_string(count) + "\n";
    for (int k = 1'000'000; k < 1'000'000 + count; ++k) input += std::to_string(k) + " " + std::to_string(k + 1) + "\n";
    // Reads of fewer than two chunks are finished by the main thread alone:
    // the helpers could only make it wait for them.
    for (size_t chunk : {size_t{1} << 30, size_t{65536}, 3 * aheadChunkBytes + 5}) {
        Finished worked = runDialogue(input, false, {chunk}, true);
        EXPECT_EQ(worked.code, 0);
        EXPECT_GT(worked.tasks, 0) << chunk;
        EXPECT_GE(worked.byHelpers, worked.tasks * 9 / 10) << chunk;
        std::printf("reads of up to %zu bytes: helpers did %d of the %d tasks posted\n", chunk, worked.byHelpers,
                    worked.tasks);
    }
    removeFakeThreads();
}

// Reads scripted so that the lines of a later read lie at the very places,
// and have the very lengths, of lines of the read before, whose results the
// helpers had: every answer is four bytes, and each read after the first
// ends in the middle of an answer, so that the console keeps its start and
// moves it to the front of the block by whole words. The later lines say
// something else (refused where the earlier were stored, and the other way
// round; cut by 0x1A or CR), and a result of the earlier job taken for one of
// them would show in the bytes out.
TEST(ReadSegments, NoResultOfAnEarlierReadIsTaken)
{
    Watchdog watchdog("ReadSegments.NoResultOfAnEarlierReadIsTaken");
    FakeThreads threads;
    installFakeThreads(threads);
    struct Case {
        const char* name;
        std::vector<std::string> kinds;  // the answers of each read, in turn
    };
    // clang-format off
    const Case cases[] = {
        {"stored, then refused", {"1 2\n", "2 1\n"}},
        {"refused, then stored", {"x 2\n", "3 4\n"}},
        {"stored, then cut by 0x1A", {"1 2\n", "1\x1a" "2\n"}},
        {"stored, then with a CR inside", {"5 6\n", "5\r6\n"}},
        {"with CR LF, then without", {"7 8\r\n", "78 9\n"}},
        {"cut by 0x1A, then stored", {"1\x1a" "2\n", "1 2\n"}},
    };
    // clang-format on
    // Reads after the first of three chunks, so that the helpers have them.
    const size_t laterAnswers = 3 * aheadChunkBytes / 4 - 3;
    for (const Case& c : cases) {
        for (size_t firstRead : {size_t{6002}, size_t{4097}, size_t{30001}}) {
            const int count = 9000;
            std::string input = "9000\n";
            std::vector<size_t> reads;
            size_t turn = 0;
            while (input.size() < size_t{count} * 4 * 2) {
                const std::string& kind = c.kinds[turn % c.kinds.size()];
                size_t target = input.size() + (turn == 0 ? firstRead : 4 * laterAnswers + 2);
                while (input.size() < target) input += kind;
                ++turn;
            }
            size_t at = 0;
            for (size_t size = firstRead; at < input.size(); size = 4 * laterAnswers + 1) {
                reads.push_back(size);
                at += size;
            }
            Finished alone = runDialogue(input, true, reads);
            Finished worked = runDialogue(input, false, reads, true);
            expectSameRun(worked, alone, std::string(c.name) + " " + std::to_string(firstRead));
            EXPECT_GT(worked.byHelpers, 0) << c.name;
        }
    }
    removeFakeThreads();
}

}  // namespace

namespace {

// Answers that put refusals, answers that are not plain (a CR inside, cut by
// 0x1A) and the index's gaining a digit at every place of the helpers'
// chunks, by lines of several widths (leading zeros), then answers past the
// last index, which are never taken. Each is run with 1, 2 and 15 helpers
// and reads of several sizes, against the same run with none.
TEST(ReadSegments, FinishedAheadAtChunkEdges)
{
    const char* const refusals[] = {"x 1", "2 1", "", "1 1", "-0 0"};
    const char* const notPlain[] = {"1\r2", "3 4\x1a junk", "\x1a", "5\r"};
    struct Shape {
        int count;
        size_t width;  // leading zeros of each left border
        const char* end;
    };
    const Shape shapes[] = {{1, 0, "\n"},     {12, 3, "\n"},       {105, 0, "\r\n"}, {1010, 7, "\n"},
                            {10020, 1, "\n"}, {10020, 13, "\r\n"}, {100050, 0, "\n"}};
    for (const Shape& shape : shapes) {
        std::string input = std::to_string(shape.count) + "\n";
        int turn = 0;
        for (int index = 0; index < shape.count + 30; ++index) {
            // Around each index that gains a digit, refusals and answers
            // that are not plain before the one that is stored.
            bool nearPower = false;
            for (int power = 10; power <= 1'000'000; power *= 10) nearPower |= index >= power - 2 && index <= power + 1;
            if (nearPower || index % 97 == 5) {
                input += std::string(refusals[turn % std::size(refusals)]) + shape.end;
                if (turn % 3 == 0) input += std::string(notPlain[turn / 3 % std::size(notPlain)]) + shape.end;
                ++turn;
            }
            input +=
                std::string(shape.width, '0') + std::to_string(index) + " " + std::to_string(index + 1) + shape.end;
        }
        for (int processors : {2, 3, 16}) {
            FakeThreads threads;
            threads.processors = processors;
            installFakeThreads(threads);
            for (size_t reads : {size_t{1} << 30, 3 * aheadChunkBytes + 7, size_t{65536}}) {
                Finished alone = runDialogue(input, true, {reads});
                // The main thread leaves the chunks to the helpers, so that
                // a path of theirs that loses work shows on any machine.
                Finished worked = runDialogue(input, false, {reads}, true);
                std::string what = std::to_string(shape.count) + " answers of width " + std::to_string(shape.width) +
                                   ", " + std::to_string(processors) + " processors, reads of " + std::to_string(reads);
                EXPECT_EQ(alone.code, 0) << what;
                expectSameRun(worked, alone, what);
                if (shape.count >= 10000) {
                    EXPECT_GT(worked.byHelpers, 0) << what;
                }
            }
            removeFakeThreads();
        }
    }
}

// A write of finished bytes that fails, at the first write or later, whole
// or after part of it went out: the run ends with the error line after the
// bytes that went out, which are the dialogue's own from its start; nothing
// that failed is written again.
TEST(ReadSegments, FailedWriteOfFinishedBytes)
{
    FakeThreads threads;
    installFakeThreads(threads);
    std::string input = "60000\n";
    for (int k = 0; k < 60000; ++k) {
        if (k % 1000 == 7) input += "2 1\n";
        input += std::to_string(k) + " " + std::to_string(k + 1) + "\n";
    }
    const std::string whole = runDialogue(input, true, {size_t{1} << 30}).output;
    struct Case {
        std::deque<int> writeErrors;
        size_t writeLimit;
        int code;
    };
    const Case cases[] = {
        {{ENOSPC}, SIZE_MAX, ENOSPC},
        {{0, EPIPE}, SIZE_MAX, EPIPE},
        {{0, 0, 0, EIO}, SIZE_MAX, EIO},
        {{0, 0, 0, 0, 0, ENOSPC}, 100'000, ENOSPC},
        {{0, 0, EINTR, 0, EPIPE}, 333'333, EPIPE},
    };
    for (const Case& c : cases) {
        FakeConsole system;
        system.input = input;
        system.writeErrors = c.writeErrors;
        system.writeLimit = c.writeLimit;
        installFake(system);
        int code = 0;
        try {
            readSegments();
            closeConsole();
        } catch (const ProcessEnd& end) {
            code = end.code;
        }
        stopPool();
        removeFake();
        char line[40];
        std::snprintf(line, sizeof line, "Runtime error %3d at 00000002\r\n", c.code);
        EXPECT_EQ(code, c.code);
        ASSERT_TRUE(system.output.ends_with(line)) << c.code;
        std::string written = system.output.substr(0, system.output.size() - std::strlen(line));
        EXPECT_TRUE(whole.starts_with(written)) << c.code << ": " << written.size() << " bytes out";
        EXPECT_EQ(system.errors, line);
    }
    removeFakeThreads();
}

}  // namespace

namespace {

// Lines of one width with CR LF, each with borders of its own, read in
// chunks: the lines of a chunk beyond the results it keeps are the main
// thread's, and the result slot past a chunk's last is the next chunk's first,
// which may still hold a result of the read before, at a place and of a
// length that a line of this read has. The helpers are held back, so the
// main thread converts each chunk only once it gets there: a result of the
// earlier read found there and taken shows in the table.
TEST(ReadSegments, NoResultOfAnEarlierReadIsTakenPastAChunksLastLine)
{
    Watchdog watchdog("ReadSegments.NoResultOfAnEarlierReadIsTakenPastAChunksLastLine");
    FakeThreads threads;
    threads.heldBack = true;
    installFakeThreads(threads);
    int cases = 0;
    for (int digits : {1, 2}) {
        for (bool rightWide : {false, true}) {
            if (digits == 2 && rightWide) continue;
            // "d d", "d dd", "dd dd": 5 to 7 bytes with CR LF, more than
            // a chunk keeps results for.
            const int count = 30000;
            std::string input = std::to_string(count) + "\r\n";
            int modulus = digits == 1 ? 10 : 100;
            for (int k = 0; k < count; ++k) {
                int left = (k * 7 + k / 13) % (modulus - 1);
                int right = left + 1 + (k % 3 == 0);
                char line[16];
                std::snprintf(line, sizeof line, rightWide ? "%0*d %02d\r\n" : "%0*d %0*d\r\n", digits, left, digits,
                              right);
                input += line;
            }
            for (size_t first : {size_t{5000}, size_t{9000}, size_t{12289}}) {
                for (size_t then : {size_t{4096 + 37}, size_t{8192 + 3}, size_t{8192 + 41}, size_t{12288 + 20},
                                    size_t{16384 + 60}, size_t{20000}}) {
                    Finished alone = runDialogue(input, true, {first, then});
                    Finished worked = runDialogue(input, false, {first, then});
                    expectSameRun(worked, alone,
                                  "lines of " + std::to_string(digits) + (rightWide ? " and 2" : "") +
                                      " digits, reads of " + std::to_string(first) + ", then " + std::to_string(then));
                    ++cases;
                }
            }
        }
    }
    // The helpers, one for each processor but the main thread's, ran held
    // back in every run with helpers.
    EXPECT_EQ(threads.started, cases * (threads.processors - 1));
    removeFakeThreads();
}

}  // namespace

namespace {

// Counts the starts the seam makes for the processors it says there are.
int startsCounted = 0;

bool countedStart(int slot, void (*entry)(int))
{
    bool started = osThreadSystem.start(slot, entry);
    startsCounted += started;
    return started;
}

// How many helpers a dialogue starts for the processors the process has: a
// helper for each processor past the first where neither standard stream is
// a terminal, and the companion for a table of a megabyte or more; none on
// one processor. First with the count of processors given through the seam,
// then with the real count under an affinity of one, two and three.
TEST(ReadSegments, HelpersStartedForTheProcessors)
{
    Watchdog watchdog("ReadSegments.HelpersStartedForTheProcessors");
    struct Case {
        int processors;
        int count;  // segments
        bool terminal;
        int starts;
    };
    const Case cases[] = {
        {1, 3, false, 0},       {2, 3, false, 1},    {3, 3, false, 2},     {4, 3, false, 3},     {5, 3, false, 4},
        {15, 3, false, 14},     {3, 3, true, 0},     {1, 60000, false, 0}, {2, 60000, false, 2}, {3, 60000, false, 3},
        {15, 60000, false, 15}, {3, 60000, true, 1}, {1, 60000, true, 0},
    };
    for (const Case& c : cases) {
        FakeThreads threads;
        threads.processors = c.processors;
        installFakeThreads(threads);
        Finished run = runDialogue(chainInput(c.count), c.terminal, {size_t{1} << 30});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(threads.started, c.starts)
            << c.processors << " processors, " << c.count << " segments" << (c.terminal ? " at a terminal" : "");
        removeFakeThreads();
    }
    ProcessorHold hold;
    std::string why;
    int held = 0;
    for (int processors = 1; processors <= 3; ++processors) {
        if (!hold.holdTo(processors, why)) break;
        threadSystem = ThreadSystem{osThreadSystem.processors, countedStart, osThreadSystem.join};
        startsCounted = 0;
        Finished run = runDialogue(chainInput(3), false, {size_t{1} << 30});
        threadSystem = osThreadSystem;
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(startsCounted, processors - 1) << "held to " << processors << " processors";
        ++held;
    }
    if (held < 3) std::printf("with the real count only up to %d processors: %s\n", held, why.c_str());
}

// The page calls made, and the read that waits for them.
struct PageCalls {
    std::mutex lock;
    std::vector<std::pair<const char*, size_t>> ranges;
    size_t lastLineAt = 0;  // of the input: the read that would bring it waits
    bool waited = false;
    bool covered = false;
};
PageCalls* pageCalls = nullptr;

bool recordPages(char* begin, size_t size)
{
    std::lock_guard<std::mutex> hold(pageCalls->lock);
    pageCalls->ranges.emplace_back(begin, size);
    return true;
}

// Whether the calls so far cover every whole page of the table.
bool tablePagesCovered()
{
    size_t page = osMemorySystem.pageSize();
    auto first = reinterpret_cast<uintptr_t>(segmentTable);
    uintptr_t begin = (first + page - 1) / page * page;
    uintptr_t end = (first + sizeof(Segment) * static_cast<size_t>(segmentCount)) / page * page;
    std::lock_guard<std::mutex> hold(pageCalls->lock);
    std::vector<std::pair<const char*, size_t>> ranges = pageCalls->ranges;
    std::sort(ranges.begin(), ranges.end());
    uintptr_t reached = begin;
    for (const auto& [at, size] : ranges) {
        auto from = reinterpret_cast<uintptr_t>(at);
        if (from > reached) break;
        reached = std::max(reached, from + size);
    }
    return reached >= end;
}

SystemResult readUntilPagesReady(int stream, void* buffer, size_t size)
{
    if (fake->inputAt < pageCalls->lastLineAt) {
        size = std::min(size, pageCalls->lastLineAt - fake->inputAt);
    } else if (!pageCalls->waited) {
        // Every record but the last is stored: the companion may make the
        // whole table ready, and is given some seconds to.
        pageCalls->waited = true;
        pageCalls->covered = waitUntil(tablePagesCovered, std::chrono::seconds(10));
    }
    return fakeRead(stream, buffer, size);
}

// A table of 6 MB, more than the companion runs ahead of the records
// stored: before the last answer is read every whole page of the table has
// been made ready, through the seam (memory_system.h), and no page outside
// it. At a terminal no round runs, so that nothing but the dialogue's
// progress wakes the companion.
TEST(ReadSegments, TheCompanionMakesTheTableReady)
{
    Watchdog watchdog("ReadSegments.TheCompanionMakesTheTableReady");
    FakeThreads threads;
    installFakeThreads(threads);
    PageCalls calls;
    pageCalls = &calls;
    memorySystem = MemorySystem{osMemorySystem.pageSize, recordPages};
    const int count = 300000;
    std::string input = chainInput(count);
    calls.lastLineAt = input.rfind('\n', input.size() - 2) + 1;
    FakeConsole system;
    system.input = input;
    system.terminal = true;
    installFake(system);
    consoleSystem.read = readUntilPagesReady;
    std::string outside;
    try {
        readSegments();
        size_t page = osMemorySystem.pageSize();
        const char* table = reinterpret_cast<const char*>(segmentTable);
        for (const auto& [at, size] : calls.ranges) {
            if (at < table || at + size > table + sizeof(Segment) * count ||
                reinterpret_cast<uintptr_t>(at) % page > 0) {
                outside += " " + std::to_string(at - table) + "+" + std::to_string(size);
            }
        }
    } catch (const ProcessEnd& end) {
        ADD_FAILURE() << "the run ended with " << end.code;
    }
    removeFake();
    memorySystem = osMemorySystem;
    removeFakeThreads();
    EXPECT_TRUE(calls.waited);
    EXPECT_TRUE(calls.covered) << "the table's pages were not all made ready; " << calls.ranges.size() << " calls";
    EXPECT_EQ(outside, "") << "pages outside the table, at offsets from it";
    pageCalls = nullptr;
}

}  // namespace
