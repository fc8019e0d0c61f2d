// The console on a scripted system (fake_console.h): where answers end in
// every chunking, the control marks of a block, the flush rule, and every
// failure with its error line and exit code.
#include "console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fake_console.h"
#include "line_scan.h"

namespace {

using namespace std::string_literals;

// Per call, 0 to go on or the errno it fails with; see FakeConsole.
struct CallScript {
    bool terminal;
    std::deque<int> writeErrors;
    std::deque<int> readErrors;
    std::deque<int> waitErrors;
    int errorWriteFailure = 0;  // for every write to standard error
};

class Console : public ::testing::Test {
protected:
    FakeConsole system;
    void SetUp() override { fresh(); }
    void fresh()
    {
        system = FakeConsole{};
        installFake(system);
    }
    void TearDown() override { removeFake(); }

    // Every answer until the input ends, and the code the run then ends with.
    std::vector<std::string> answersUntilEnd(int& code)
    {
        std::vector<std::string> answers;
        try {
            for (;;) answers.emplace_back(readAnswer());
        } catch (const ProcessEnd& end) {
            code = end.code;
        }
        return answers;
    }

    int endCode(void (*action)())
    {
        try {
            action();
        } catch (const ProcessEnd& end) {
            return end.code;
        }
        return -1;
    }

    // Runs action on the input "1\n" with the calls' outcomes scripted.
    int scriptedRun(void (*action)(), const CallScript& script)
    {
        fresh();
        system.input = "1\n";
        system.terminal = script.terminal;
        system.writeErrors = script.writeErrors;
        system.readErrors = script.readErrors;
        system.waitErrors = script.waitErrors;
        system.errorWriteFailure = script.errorWriteFailure;
        return endCode(action);
    }
};

struct AnswersCase {
    std::string input;
    std::vector<std::string> answers;
};

TEST_F(Console, AnswersInEveryChunking)
{
    // clang-format off
    std::vector<AnswersCase> cases = {
        {"3\n0 1\n", {"3", "0 1"}},
        {"3\r\n0 1\r\n", {"3", "0 1"}},
        {"a\rb\r\n", {"ab"}},
        {"a\rb\rc\r", {"abc"}},  // lines ended by CR alone are one answer
        {"last", {"last"}},      // no LF at the end
        {"x\n\r", {"x", ""}},    // a lone CR after the last LF is an empty answer
        {"\n\n", {"", ""}},
        {"12\x1A" "junk\n5\n", {"12", "5"}},
        {"\x1A\n5\n", {"", "5"}},
        {"\x1A" "5\n6\n", {"", "6"}},
        {"7\x1A", {"7"}},
        {"1 2\x1A" "3\x1A" "4\n", {"1 2"}},
        {"1\0 2\n\0\n"s, {"1\0 2"s, "\0"s}},
        {"\r\r\r\n", {""}},
    };
    // clang-format on
    // Answers longer than the 64 marks loaded at an answer's start, with a CR,
    // a 0x1A or the LF at the edges of 16-byte loads, of that first load (57
    // to 64 bytes on, with the answer starting at 0 or 3) and of the words of
    // marks, then more answers.
    std::string text;
    while (text.size() < 140) text += "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    for (const std::string first : {"", "ab"}) {
        std::vector<std::string> before;
        if (!first.empty()) before.push_back(first);
        std::string start = first.empty() ? "" : first + "\n";
        for (size_t at : {0, 1, 15, 16, 17, 55, 56, 57, 58, 60, 61, 63, 64, 65, 127, 128, 129}) {
            auto with = [&](std::vector<std::string> answers) {
                answers.insert(answers.begin(), before.begin(), before.end());
                return answers;
            };
            cases.push_back({start + text.substr(0, at) + "\r" + text.substr(at) + "\nnext\n", with({text, "next"})});
            cases.push_back({start + text.substr(0, at) + "\x1A" + text.substr(at) + "\nnext\n",
                             with({text.substr(0, at), "next"})});
            cases.push_back({start + text.substr(0, at) + "\n" + text.substr(at) + "\nnext\n",
                             with({text.substr(0, at), text.substr(at), "next"})});
        }
    }
    for (const AnswersCase& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{1} << 20}) {
            fresh();
            system.input = c.input;
            system.chunkSizes = {chunk};
            int code = 0;
            EXPECT_EQ(answersUntilEnd(code), c.answers) << "chunks of " << chunk;
            EXPECT_EQ(code, 100);
            EXPECT_EQ(system.output, "Runtime error 100 at 00000006\r\n");
            EXPECT_EQ(system.errors, "");
        }
    }
}

TEST_F(Console, ControlBytesAtTheEdgesOfTheInputBlock)
{
    // A line end, CR or 0x1A as the last byte of a full block or the first
    // bytes of the next one, after lines that fill the block before it.
    for (size_t at : {inputCapacity - 65, inputCapacity - 2, inputCapacity - 1, inputCapacity, inputCapacity + 1,
                      inputCapacity + 63, inputCapacity + 64}) {
        for (char control : {'\n', '\r', '\x1A'}) {
            std::string input;
            std::vector<std::string> answers;
            const std::string line(99, 'y');
            while (input.size() + 2 * (line.size() + 1) < at) {
                input += line + "\n";
                answers.push_back(line);
            }
            std::string last(at - input.size(), 'z');
            input += last + control + "tail\nnext\n";
            if (control == '\n') {
                answers.insert(answers.end(), {last, "tail", "next"});
            } else if (control == '\r') {
                answers.insert(answers.end(), {last + "tail", "next"});
            } else {
                answers.insert(answers.end(), {last, "next"});
            }
            for (size_t chunk : {size_t{1} << 20, size_t{4099}, size_t{64}}) {
                fresh();
                system.input = input;
                system.chunkSizes = {chunk};
                int code = 0;
                EXPECT_EQ(answersUntilEnd(code), answers)
                    << "at " << at << ", byte " << int{control} << ", chunks of " << chunk;
                EXPECT_EQ(code, 100);
            }
        }
    }
}

// Blocks with their marks written out by hand, so that the definition is
// held to something other than its own loop.
TEST(LineScan, HandWrittenMarks)
{
    auto repeated = [](const std::string& part) {
        std::string block;
        while (block.size() < controlBlock) block += part;
        return block.substr(0, controlBlock);
    };
    std::string mixed(controlBlock, 'x');
    mixed[0] = '\n';
    mixed[5] = '\x1A';
    mixed[6] = '\r';
    mixed[7] = '\x8A';  // LF with the top bit set: no control
    mixed[8] = '\x0B';
    mixed[31] = '\n';
    mixed[32] = '\0';
    mixed[63] = '\r';
    // clang-format off
    const std::pair<std::string, uint64_t> cases[] = {
        {std::string(controlBlock, 'x'), 0},
        {std::string(controlBlock, '\n'), ~uint64_t{0}},
        {repeated("\r\n"), ~uint64_t{0}},
        {repeated("a\n"), 0xAAAAAAAAAAAAAAAAu},
        {repeated("\x1A" "bcd"), 0x1111111111111111u},
        {repeated("\x8A\x8D\x9A\x0A"), 0x8888888888888888u},
        {mixed, 0x8000000080000061u},
    };
    // clang-format on
    for (const auto& [block, marks] : cases) {
        EXPECT_EQ(controlBitsReference(block.data()), marks);
        EXPECT_EQ(controlBits(block.data()), marks);
    }
}

TEST(LineScan, EveryVariantMarksAsTheDefinition)
{
    // Each byte value that matters (the three controls and their neighbours,
    // with and without the top bit, zero and 0xFF) alone at every position of
    // a block on three backgrounds, then blocks full of controls and
    // neighbours in a fixed pseudo-random order.
    const std::vector<unsigned char> bytes = {'\n', '\r', 0x1A, 0x09, 0x0B, 0x0C, 0x0E, 0x19, 0x1B,
                                              0x8A, 0x8D, 0x9A, 0x2A, 0x00, 0xFF, 0x7F, 0x80, 'a'};
    std::vector<std::string> blocks;
    for (unsigned char background : {'x', '\0', '\xFF'}) {
        for (unsigned char byte : bytes) {
            for (size_t at = 0; at < controlBlock; ++at) {
                std::string block(controlBlock, static_cast<char>(background));
                block[at] = static_cast<char>(byte);
                blocks.push_back(block);
            }
        }
    }
    uint32_t state = 1;
    for (int k = 0; k < 2000; ++k) {
        std::string block(controlBlock, ' ');
        for (char& c : block) {
            state = state * 1664525 + 1013904223;
            c = static_cast<char>(bytes[(state >> 16) % bytes.size()]);
        }
        blocks.push_back(block);
    }
    for (const std::string& block : blocks) {
        uint64_t expected = 0;
        for (size_t k = 0; k < controlBlock; ++k) {
            if (block[k] == '\n' || block[k] == '\r' || block[k] == '\x1A') expected |= uint64_t{1} << k;
        }
        ASSERT_EQ(controlBitsReference(block.data()), expected);
        ASSERT_EQ(controlBitsWords(block.data()), expected);
#if defined(__SSE2__)
        ASSERT_EQ(controlBitsSse2(block.data()), expected);
#endif
        ASSERT_EQ(controlBits(block.data()), expected);
    }
}

TEST_F(Console, EndOfInputIsDetectedOnce)
{
    system.input = "5\n";
    EXPECT_EQ(readAnswer(), "5");
    int code = 0;
    EXPECT_TRUE(answersUntilEnd(code).empty());
    EXPECT_EQ(code, 100);
    EXPECT_EQ(std::count(system.events.begin(), system.events.end(), "read"), 2);
}

TEST_F(Console, AnswersLongerThanTheInputBlock)
{
    std::string huge(3'000'000, '7');
    std::string withReturns;
    for (size_t k = 0; k < 700'000; ++k) withReturns += k % 3 == 0 ? "\r" : "9";
    for (size_t chunk : {size_t{65536}, size_t{100'003}, size_t{1} << 22}) {
        fresh();
        system.input = "1\n" + huge + "\n" + withReturns + "\r\nend\n";
        system.chunkSizes = {chunk};
        EXPECT_EQ(readAnswer(), "1");
        EXPECT_EQ(readAnswer(), huge);
        std::string_view answer = readAnswer();
        EXPECT_EQ(answer.size(), 700'000 - 233'334u);
        EXPECT_EQ(answer.find('\r'), std::string_view::npos);
        EXPECT_EQ(readAnswer(), "end");
    }
}

TEST_F(Console, OutputWaitsForAReadUnlessOnATerminal)
{
    system.input = "1\n2\n";
    writeLine("header");
    writeText("prompt -> ");
    flushConsole();
    EXPECT_EQ(system.output, "");
    EXPECT_EQ(readAnswer(), "1");
    EXPECT_EQ(system.output, "header\r\nprompt -> ");
    EXPECT_EQ(system.events, (std::vector<std::string>{"write", "read"}));
    writeText("again -> ");
    EXPECT_EQ(readAnswer(), "2");  // already in the block: no read, so no write yet
    EXPECT_EQ(system.output, "header\r\nprompt -> ");
    closeConsole();
    EXPECT_EQ(system.output, "header\r\nprompt -> again -> ");

    fresh();
    system.terminal = true;
    writeLine("header");
    EXPECT_EQ(system.output, "header\r\n");
    writeText("prompt -> ");
    EXPECT_EQ(system.output, "header\r\n");
    flushConsole();
    EXPECT_EQ(system.output, "header\r\nprompt -> ");
}

TEST_F(Console, ShortInterruptedAndWouldBlockCallsGoOn)
{
    system.input = "42\n";
    system.writeLimit = 3;
    system.writeErrors = {EINTR, 0, EAGAIN, 0, EINTR};
    system.readErrors = {EINTR, EAGAIN, EINTR, 0};
    writeLine("The program determines if the join of the segments is a segment");
    EXPECT_EQ(readAnswer(), "42");
    EXPECT_EQ(system.output, "The program determines if the join of the segments is a segment\r\n");
    EXPECT_EQ(system.waits, 2);
}

struct FailureCase {
    std::string name;
    CallScript script;
    int code;
    std::string output;
    std::string errors;  // standard error
};

// A line, a prompt and a read, then what is left is written at exit.
void lineThenPrompt()
{
    writeLine("line");
    writeText("prompt -> ");
    flushConsole();
    readAnswer();
    writeLine("last");
    closeConsole();
}

TEST_F(Console, WaitsThatAreInterruptedOrFail)
{
    // Would-block calls wait; an interrupted wait is made again, a
    // failed one ends the run at the place of the call that waited.
    struct Case {
        std::string name;
        CallScript script;
        int code;  // -1: the run went on to its end
        std::string output;
        std::string errors;
        std::vector<std::string> events;
    };
    const std::string whole = "line\r\nprompt -> last\r\n";
    // clang-format off
    const Case cases[] = {
        {"read, interrupted wait", {false, {}, {EAGAIN}, {EINTR}}, -1, whole, "",
         {"write", "read", "wait", "wait", "read", "write"}},
        {"write, interrupted wait", {false, {EAGAIN}, {}, {EINTR}}, -1, whole, "",
         {"write", "wait", "wait", "write", "read", "write"}},
        {"read, failed wait", {false, {}, {EAGAIN}, {ENOMEM}}, 12,
         "line\r\nprompt -> Runtime error  12 at 00000005\r\n", "", {"write", "read", "wait", "write"}},
        {"write, failed wait", {false, {EAGAIN}, {}, {ENOMEM}}, 12, "Runtime error  12 at 00000002\r\n",
         "Runtime error  12 at 00000002\r\n", {"write", "wait", "write", "error"}},
        {"final write, failed wait", {false, {0, EAGAIN}, {}, {ENOMEM}}, 12,
         "line\r\nprompt -> Runtime error  12 at 00000003\r\n", "Runtime error  12 at 00000003\r\n",
         {"write", "read", "write", "wait", "write", "error"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(scriptedRun(lineThenPrompt, c.script), c.code) << c.name;
        EXPECT_EQ(system.output, c.output) << c.name;
        EXPECT_EQ(system.errors, c.errors) << c.name;
        EXPECT_EQ(system.events, c.events) << c.name;
    }
}

TEST_F(Console, FailuresEndTheRunWithTheErrorLine)
{
    // The fake lets the write after a failed one through, so the error line
    // shows; a pipe whose reader has gone would refuse it too. When standard
    // output is what failed, the line goes to standard error as well.
    // clang-format off
    const FailureCase cases[] = {
        {"pipe: first write", {false, {EPIPE}, {}, {}}, 32, "Runtime error  32 at 00000002\r\n",
         "Runtime error  32 at 00000002\r\n"},
        {"pipe: final write", {false, {0, ENOSPC}, {}, {}}, 28, "line\r\nprompt -> Runtime error  28 at 00000003\r\n",
         "Runtime error  28 at 00000003\r\n"},
        {"pipe: final write, EPIPE", {false, {0, EPIPE}, {}, {}}, 32,
         "line\r\nprompt -> Runtime error  32 at 00000003\r\n", "Runtime error  32 at 00000003\r\n"},
        {"pipe: standard error fails too", {false, {EPIPE}, {}, {}, EBADF}, 32, "Runtime error  32 at 00000002\r\n",
         ""},
        {"terminal: line", {true, {EIO}, {}, {}}, 5, "Runtime error   5 at 00000002\r\n", "Runtime error   5 at 00000002\r\n"},
        {"terminal: prompt", {true, {0, EIO}, {}, {}}, 5, "line\r\nRuntime error   5 at 00000002\r\n",
         "Runtime error   5 at 00000002\r\n"},
        {"terminal: last line", {true, {0, 0, EIO}, {}, {}}, 5, "line\r\nprompt -> Runtime error   5 at 00000002\r\n",
         "Runtime error   5 at 00000002\r\n"},
        {"read fails", {false, {}, {EIO}, {}}, 5, "line\r\nprompt -> Runtime error   5 at 00000005\r\n", ""},
        {"read fails, then the error line's write", {false, {0, EIO}, {EIO}, {}}, 5, "line\r\nprompt -> ",
         "Runtime error   5 at 00000005\r\n"},
        {"input is a directory", {false, {}, {EISDIR}, {}}, 21, "line\r\nprompt -> Runtime error  21 at 00000005\r\n",
         ""},
    };
    // clang-format on
    for (const FailureCase& c : cases) {
        EXPECT_EQ(scriptedRun(lineThenPrompt, c.script), c.code) << c.name;
        EXPECT_EQ(system.output, c.output) << c.name;
        EXPECT_EQ(system.errors, c.errors) << c.name;
    }
}

TEST_F(Console, SystemCodesAboveTheLowEightBits)
{
    // Windows error codes go past 255. The number is their low 8 bits, and
    // where those are all 0 the fixed errorLowBitsZero: never 0, which would
    // end a failed run with the exit code of success.
    // clang-format off
    const std::pair<int, int> codes[] = {
        {256, errorLowBitsZero}, {512, errorLowBitsZero}, {768, errorLowBitsZero}, {0x10000, errorLowBitsZero},
        {257, 1}, {300, 44}, {1000, 232}, {0x20E, 14},
    };
    // clang-format on
    for (auto [code, number] : codes) {
        char line[40];
        std::snprintf(line, sizeof line, "Runtime error %3d at 0000000", number);
        const std::string written = "line\r\nprompt -> ";
        const FailureCase cases[] = {
            {"write", {false, {code}, {}, {}}, number, line + "2\r\n"s, line + "2\r\n"s},
            {"write, wait", {false, {EAGAIN}, {}, {code}}, number, line + "2\r\n"s, line + "2\r\n"s},
            {"final write", {false, {0, code}, {}, {}}, number, written + line + "3\r\n", line + "3\r\n"s},
            {"read", {false, {}, {code}, {}}, number, written + line + "5\r\n", ""},
            {"read, wait", {false, {}, {EAGAIN}, {code}}, number, written + line + "5\r\n", ""},
        };
        for (const FailureCase& c : cases) {
            EXPECT_EQ(scriptedRun(lineThenPrompt, c.script), c.code) << c.name << " " << code;
            EXPECT_EQ(system.output, c.output) << c.name << " " << code;
            EXPECT_EQ(system.errors, c.errors) << c.name << " " << code;
        }
    }
}

TEST_F(Console, WriteWithoutProgressIsAFullDevice)
{
    system.writeLimit = 0;  // every write accepts nothing: retrying would never end
    EXPECT_EQ(endCode(lineThenPrompt), 28);
    EXPECT_EQ(system.output, "");
    EXPECT_EQ(system.errors, "Runtime error  28 at 00000002\r\n");
}

TEST_F(Console, StreamsThatAreNotOpen)
{
    // Not open, or open only the other way: the system's table tells which
    // streams are open for the console's use.
    struct Case {
        bool outputOpen;
        bool inputOpen;
        int code;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        {false, true, 105, "", "Runtime error 105 at 00000001\r\n"},
        {false, false, 105, "", "Runtime error 105 at 00000001\r\n"},
        {true, false, 104, "line\r\nprompt -> Runtime error 104 at 00000004\r\n", ""},
    };
    for (const Case& c : cases) {
        fresh();
        system.outputOpen = c.outputOpen;
        system.inputOpen = c.inputOpen;
        EXPECT_EQ(endCode(lineThenPrompt), c.code) << c.outputOpen << " " << c.inputOpen;
        EXPECT_EQ(system.output, c.output) << c.outputOpen << " " << c.inputOpen;
        EXPECT_EQ(system.errors, c.errors) << c.outputOpen << " " << c.inputOpen;
    }
}

TEST_F(Console, PendingOutputRefusedAtAnError)
{
    // Whatever error ends the run, standard output that refuses what was
    // pending sends the line to standard error as well.
    system.writeErrors = {EIO};
    writeText("pending ");
    EXPECT_EQ(endCode([] { runtimeError(201, placeTableTooLarge); }), 201);
    EXPECT_EQ(system.output, "Runtime error 201 at 0000000A\r\n");
    EXPECT_EQ(system.errors, "Runtime error 201 at 0000000A\r\n");
}

TEST_F(Console, ErrorLineAlignment)
{
    struct Case {
        int number;
        uint32_t place;
        std::string line;
    };
    const Case cases[] = {
        {201, 0x0A, "Runtime error 201 at 0000000A\r\n"},
        {32, 0x02, "Runtime error  32 at 00000002\r\n"},
        {5, 0xDEADBEEF, "Runtime error   5 at DEADBEEF\r\n"},
    };
    for (const Case& c : cases) {
        fresh();
        writeText("pending ");
        try {
            runtimeError(c.number, static_cast<ErrorPlace>(c.place));
        } catch (const ProcessEnd& end) {
            EXPECT_EQ(end.code, c.number);
        }
        EXPECT_EQ(system.output, "pending " + c.line);
    }
}

}  // namespace

namespace {

// The answers of input by the rules of readAnswer, written as they read: LF
// ends an answer, CR is dropped, 0x1A ends it and the rest of its line is
// skipped, and bytes after the last LF are an answer too.
std::vector<std::string> modelAnswers(const std::string& input)
{
    std::vector<std::string> answers;
    std::string answer;
    bool pending = false;
    bool skipping = false;
    for (char c : input) {
        if (skipping) {
            skipping = c != '\n';
            continue;
        }
        pending = true;
        if (c == '\n' || c == 0x1A) {
            answers.push_back(answer);
            answer.clear();
            pending = false;
            skipping = c == 0x1A;
        } else if (c != '\r') {
            answer += c;
        }
    }
    if (pending) answers.push_back(answer);
    return answers;
}

// Reads as the fake makes them, counting those that end at a CR with an LF
// left in the block from an earlier read lying just past it.
int crBeforeStaleLineFeed = 0;

SystemResult readSeeingStaleBytes(int stream, void* buffer, size_t size)
{
    SystemResult got = fakeRead(stream, buffer, size);
    const char* bytes = static_cast<const char*>(buffer);
    if (got.status == SystemResult::done && got.count > 0 && got.count < size && bytes[got.count - 1] == '\r' &&
        bytes[got.count] == '\n') {
        ++crBeforeStaleLineFeed;
    }
    return got;
}

}  // namespace

// Lines of one width read in chunks of every size from 1 byte, so that reads
// end at every byte of a CR LF, of a CR inside a line and of a 0x1A, and, once
// the block's unread bytes have moved to its front, with the bytes of an
// earlier read (an LF among them) just past the end of this one. The answers
// taken at hand (takeAnswerAtHand, which never reads) and read (readAnswer)
// are those of the rules; a CR that is the last byte read is never taken for
// the end of a CR LF on the strength of an LF the read did not bring.
TEST_F(Console, AnswersAtHandOverReadsEndingAtEveryByte)
{
    // Each # becomes a digit of the line's number.
    const char* const kinds[] = {
        "##\r\n",      "#####\r\n", "######\r\n",  "#### ###\r\n", "##############\r\n", "##\r##\n",
        "###\r####\n", "##\x1A#\n", "###\x1A\r\n", "#\x1A###\r\n", "#######\x1A\n",
    };
    for (const char* kind : kinds) {
        const std::string pattern = kind;
        std::string input;
        for (int k = 0; input.size() < 700; ++k) {
            std::string line = pattern;
            int digits = k * 7919 + 1;
            for (char& c : line) {
                if (c == '#') {
                    c = static_cast<char>('0' + digits % 10);
                    digits = digits / 10 + k;
                }
            }
            input += line;
        }
        const std::vector<std::string> expected = modelAnswers(input);
        const size_t width = pattern.size();
        int situations = 0;
        for (size_t first = 1; first <= 2 * width + 70; ++first) {
            for (size_t then : {size_t{1}, size_t{3}, width - 1, width + 1, size_t{61}, size_t{64}, size_t{67}}) {
                for (bool atHand : {false, true}) {
                    fresh();
                    system.input = input;
                    system.chunkSizes = {first, then};
                    consoleSystem.read = readSeeingStaleBytes;
                    crBeforeStaleLineFeed = 0;
                    std::vector<std::string> answers;
                    bool readWhileAtHand = false;
                    try {
                        while (answers.size() < expected.size() + 1) {
                            std::string_view answer;
                            size_t reads = system.chunkTurn;
                            if (atHand && takeAnswerAtHand(answer)) {
                                readWhileAtHand = readWhileAtHand || system.chunkTurn != reads;
                            } else {
                                answer = readAnswer();
                            }
                            answers.emplace_back(answer);
                        }
                    } catch (const ProcessEnd& end) {
                        EXPECT_EQ(end.code, 100);
                    }
                    situations += crBeforeStaleLineFeed;
                    const std::string where = "lines \"" + pattern + "\" in reads of " + std::to_string(first) +
                                              ", then " + std::to_string(then) + (atHand ? ", taken at hand" : "");
                    ASSERT_EQ(answers, expected) << where;
                    EXPECT_FALSE(readWhileAtHand) << where;
                }
            }
        }
        // The table reaches what it is for.
        if (pattern.find('\r') != std::string::npos) {
            EXPECT_GT(situations, 0) << pattern;
        }
        std::string shown;
        for (char c : pattern) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == 0x1A ? "^Z" : std::string(1, c);
        std::printf("lines %s: %d reads ended at a CR with an earlier LF past it\n", shown.c_str(), situations);
    }
}
