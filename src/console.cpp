// The console's reads, writes and error line over the system calls of
// console.h's table: blocks of input with their control marks, the pending
// output and when it is written.
#include "console.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "byte_order.h"
#include "line_scan.h"
#include "sizes.h"
#include "spare_memory.h"

namespace {

enum class Stream { unopened, usable, unusable };

// Output.
Stream output = Stream::unopened;
bool outputIsTerminal = false;
char outputBuffer[outputCapacity];
size_t outputLength = 0;

// Input: the unread bytes are inputBuffer[inputStart, inputEnd). An answer that
// is not complete in the block stays near its front while more is read; one
// longer than the block moves to longAnswer.
Stream input = Stream::unopened;
bool inputEnded = false;
bool skipRestOfLine = false;
alignas(controlBlock) char inputBuffer[inputCapacity];
size_t inputStart = 0;
size_t inputEnd = 0;
// The control marks of inputBuffer, kept by the rule of line_scan.h with
// inputEnd as their end; the last word is for an end at the block's end.
uint64_t controlMarks[inputCapacity / controlBlock + 1];
char* longAnswer = nullptr;
size_t longLength = 0;
size_t longCapacity = 0;

// "Runtime error     at 00000000" with the number's last digit on the fourth
// of the five blanks and the place in the last eight columns, then CR LF.
constexpr std::string_view errorLineTemplate = "Runtime error     at 00000000\r\n";
constexpr size_t errorLineSize = errorLineTemplate.size();

void formatErrorLine(char (&line)[errorLineSize], int number, uint32_t place)
{
    std::memcpy(line, errorLineTemplate.data(), errorLineSize);
    char digits[3];
    auto decimal = std::to_chars(digits, digits + sizeof digits, number);
    size_t count = static_cast<size_t>(decimal.ptr - digits);
    std::memcpy(line + 17 - count, digits, count);
    for (int k = 28; k >= 21; --k, place >>= 4) line[k] = "0123456789ABCDEF"[place & 0xF];
}

[[noreturn]] void endProcess(int code)
{
    consoleSystem.exit(code);
    std::abort();  // an exit hook that returns is a broken test seam
}

// Waits until the stream can go on; 0, or the error number.
int waitReady(int stream, bool forWriting)
{
    for (;;) {
        SystemResult waited = consoleSystem.wait(stream, forWriting);
        if (waited.status == SystemResult::failed) return waited.error;
        if (waited.status != SystemResult::interrupted) return 0;
    }
}

// Writes all of data to the stream, continuing short writes and retrying
// interrupted ones; a non-blocking one is waited on. 0, or the error number.
int writeAll(int stream, const char* data, size_t size)
{
    while (size > 0) {
        SystemResult written = consoleSystem.write(stream, data, size);
        switch (written.status) {
        case SystemResult::done:
            if (written.count == 0) return ENOSPC;  // no progress on a non-empty write: the device is full
            data += written.count;
            size -= written.count;
            break;
        case SystemResult::wouldBlock:
            if (int error = waitReady(stream, true)) return error;
            break;
        case SystemResult::interrupted: break;
        case SystemResult::failed: return written.error;
        }
    }
    return 0;
}

// The run-time error number of a failed read or write: the low 8 bits of the
// system's error code; where those are all 0 (Windows has codes 256, 512, ...)
// the fixed number, so that a failure never ends with exit code 0.
int failureNumber(int systemError)
{
    int low = systemError & 0xFF;
    return low != 0 ? low : errorLowBitsZero;
}

void writePending(ErrorPlace place)
{
    int error = writeAll(outputStream, outputBuffer, outputLength);
    outputLength = 0;  // on failure what was pending is lost; nothing may follow but the error line
    if (error != 0) runtimeError(failureNumber(error), place);
}

void openOutput()
{
    if (!consoleSystem.isOpen(outputStream)) {
        output = Stream::unusable;
        runtimeError(105, placeOutputNotOpen);
    }
    output = Stream::usable;
    outputIsTerminal = consoleSystem.isTerminal(outputStream);
}

void freeLongAnswer()
{
    if (longAnswer == nullptr) return;
    std::free(longAnswer);
    longAnswer = nullptr;
    longLength = 0;
    longCapacity = 0;
}

void appendLongAnswer(const char* data, size_t size)
{
    if (longCapacity - longLength < size) {
        size_t capacity = answerCapacity(longCapacity, 2 * inputCapacity, longLength, size);
        if (capacity == 0) runtimeError(203, placeAnswerMemory);
        void* grown = reallocateNeeded(longAnswer, capacity);
        if (grown == nullptr) runtimeError(203, placeAnswerMemory);
        longAnswer = static_cast<char*>(grown);
        longCapacity = capacity;
    }
    std::memcpy(longAnswer + longLength, data, size);
    longLength += size;
}

// Reads into the free end of the block; the number of bytes, 0 at end of input.
size_t readSome()
{
    if (input == Stream::unopened) {
        input = consoleSystem.isOpen(inputStream) ? Stream::usable : Stream::unusable;
    }
    if (input == Stream::unusable) runtimeError(104, placeInputNotOpen);
    if (outputLength > 0) writePending(placeWrite);
    for (;;) {
        SystemResult got = consoleSystem.read(inputStream, inputBuffer + inputEnd, inputCapacity - inputEnd);
        switch (got.status) {
        case SystemResult::done: return got.count;
        case SystemResult::wouldBlock:
            if (int error = waitReady(inputStream, false)) runtimeError(failureNumber(error), placeRead);
            break;
        case SystemResult::interrupted: break;
        case SystemResult::failed: runtimeError(failureNumber(got.error), placeRead);
        }
    }
}

// Clears the marks from end on, as their rule asks of an end.
void clearMarksFrom(size_t end)
{
    if (end % controlBlock != 0) {
        controlMarks[end / controlBlock] &= byte_order::littleWord((uint64_t{1} << end % controlBlock) - 1);
    }
    controlMarks[(end + controlBlock - 1) / controlBlock] = 0;
}

// Marks the control bytes of inputBuffer[begin, end), the block's new bytes.
// The word holding begin is marked whole again: its bytes before begin are
// the unread ones it was marked from, or already read.
void markControls(size_t begin, size_t end)
{
    for (size_t at = begin & ~(controlBlock - 1); at < end; at += controlBlock) {
        controlMarks[at / controlBlock] = byte_order::littleWord(controlBits(inputBuffer + at));
    }
    clearMarksFrom(end);
}

// The first control byte in inputBuffer[from, inputEnd), or inputEnd.
size_t nextControl(size_t from) { return ::nextControl(controlMarks, from, inputEnd); }

// Makes room and reads more behind the unfinished answer at the block's
// unread start; from, a position in the block, moves with the bytes. False at
// end of input.
bool fillInput(size_t& from)
{
    if (inputEnded) return false;
    // The unread bytes move to the front by whole words of marks, so that the
    // marks move with them as they are.
    size_t shift = inputStart & ~(controlBlock - 1);
    if (shift > 0) {
        size_t kept = inputEnd - shift;
        std::memmove(inputBuffer, inputBuffer + shift, kept);
        std::memmove(controlMarks, controlMarks + shift / controlBlock,
                     (kept + controlBlock - 1) / controlBlock * sizeof(uint64_t));
        inputStart -= shift;
        inputEnd = kept;
        from -= shift;
        clearMarksFrom(inputEnd);
    }
    if (inputEnd == inputCapacity) {
        // A block without a line end: what there is of the answer goes aside.
        appendLongAnswer(inputBuffer + inputStart, inputEnd - inputStart);
        inputStart = 0;
        inputEnd = 0;
        from = 0;
        clearMarksFrom(0);
    }
    size_t got = readSome();
    if (got == 0) {
        inputEnded = true;
        return false;
    }
    markControls(inputEnd, inputEnd + got);
    inputEnd += got;
    return true;
}

void skipLine()
{
    for (;;) {
        const char* base = inputBuffer + inputStart;
        if (const void* lf = std::memchr(base, '\n', inputEnd - inputStart)) {
            inputStart += static_cast<size_t>(static_cast<const char*>(lf) - base) + 1;
            return;
        }
        inputStart = inputEnd;
        size_t from = inputStart;
        if (!fillInput(from)) return;
    }
}

std::string_view dropCarriageReturns(char* text, size_t size)
{
    char* end = text + size;
    char* to = static_cast<char*>(std::memchr(text, '\r', size));
    if (to == nullptr) return {text, size};
    for (const char* from = to; from != end; ++from) {
        if (*from != '\r') *to++ = *from;
    }
    return {text, static_cast<size_t>(to - text)};
}

// The answer is the pending long part followed by inputBuffer[inputStart, end).
std::string_view takeAnswer(size_t end, bool withReturns)
{
    char* text = inputBuffer + inputStart;
    size_t size = end - inputStart;
    if (longLength > 0) {
        appendLongAnswer(text, size);
        text = longAnswer;
        size = longLength;
    }
    return withReturns ? dropCarriageReturns(text, size) : std::string_view{text, size};
}

// The next answer when it is plain (line_scan.h) and nothing of an earlier
// one is pending; false otherwise, and nothing is taken.
[[gnu::always_inline]] inline bool takePlainAnswer(std::string_view& answer)
{
    if (longAnswer != nullptr || skipRestOfLine) return false;
    PlainAnswer plain = plainAnswerAt(inputBuffer, controlMarks, inputStart, inputEnd);
    if (plain.end == inputEnd) return false;
    answer = {inputBuffer + inputStart, plain.end - inputStart};
    inputStart = plain.next;
    return true;
}

// Every answer that the usual case in readAnswer does not take.
[[gnu::noinline]] std::string_view readAnswerSlowly()
{
    freeLongAnswer();  // an answer is held only until the next one is asked for
    if (skipRestOfLine) {
        skipRestOfLine = false;
        skipLine();
    }
    size_t from = inputStart;  // the bytes before it hold no LF or 0x1A
    bool withReturns = false;
    for (;;) {
        size_t at = nextControl(from);
        if (at < inputEnd) {
            char control = inputBuffer[at];
            if (control == '\r') {
                withReturns = true;
                from = at + 1;
                continue;
            }
            std::string_view answer = takeAnswer(at, withReturns);
            inputStart = at + 1;
            skipRestOfLine = control == 0x1A;
            return answer;
        }
        from = inputEnd;
        bool nothingYet = longLength == 0 && inputStart == inputEnd;
        if (!fillInput(from)) {
            if (nothingYet) runtimeError(100, placeEndOfInput);
            std::string_view answer = takeAnswer(inputEnd, withReturns);
            inputStart = inputEnd;
            return answer;
        }
    }
}

}  // namespace

ConsoleSystem consoleSystem = osConsoleSystem;

void resetConsole()
{
    output = Stream::unopened;
    outputIsTerminal = false;
    outputLength = 0;
    input = Stream::unopened;
    inputEnded = false;
    skipRestOfLine = false;
    inputStart = 0;
    inputEnd = 0;
    clearMarksFrom(0);
    freeLongAnswer();
}

void writeText(std::string_view text)
{
    if (output != Stream::usable) openOutput();
    while (outputCapacity - outputLength < text.size()) {
        size_t part = outputCapacity - outputLength;
        std::memcpy(outputBuffer + outputLength, text.data(), part);
        outputLength += part;
        text.remove_prefix(part);
        writePending(placeWrite);
    }
    std::memcpy(outputBuffer + outputLength, text.data(), text.size());
    outputLength += text.size();
}

// From this size on a text is not worth its copy: the system call it saves
// costs less than copying it.
constexpr size_t directWriteAt = size_t{64} << 10;

void writeBlock(std::string_view text)
{
    if (output != Stream::usable) openOutput();
    if (text.size() < directWriteAt && outputCapacity - outputLength >= text.size()) {
        std::memcpy(outputBuffer + outputLength, text.data(), text.size());
        outputLength += text.size();
        return;
    }
    if (outputLength > 0) writePending(placeWrite);
    while (!text.empty()) {
        size_t part = std::min(text.size(), outputCapacity);
        if (int error = writeAll(outputStream, text.data(), part)) runtimeError(failureNumber(error), placeWrite);
        text.remove_prefix(part);
    }
}

char* outputSpace(size_t size)
{
    if (output != Stream::usable) openOutput();
    if (outputCapacity - outputLength < size) writePending(placeWrite);
    return outputBuffer + outputLength;
}

void keepOutput(const char* end) { outputLength = static_cast<size_t>(end - outputBuffer); }

void writeLine(std::string_view text)
{
    writeText(text);
    writeText("\r\n");
    flushConsole();
}

void flushConsole()
{
    if (outputIsTerminal && outputLength > 0) writePending(placeWrite);
}

std::string_view readAnswer()
{
    std::string_view answer;
    if (takePlainAnswer(answer)) return answer;
    return readAnswerSlowly();
}

bool takeAnswerAtHand(std::string_view& answer)
{
    if (takePlainAnswer(answer)) return true;
    // An answer cut by 0x1A whose line ends in the bytes at hand: skipping
    // the rest of the line needs no read.
    if (longAnswer != nullptr || skipRestOfLine) return false;
    size_t at = nextControl(inputStart);
    if (at == inputEnd || inputBuffer[at] != 0x1A) return false;
    size_t lineFeed = nextLineFeed(inputBuffer, controlMarks, at, inputEnd);
    if (lineFeed == inputEnd) return false;
    answer = {inputBuffer + inputStart, at - inputStart};
    inputStart = lineFeed + 1;
    return true;
}

UnreadInput unreadInput() { return {inputBuffer, controlMarks, inputStart, inputEnd}; }

bool nextAnswerAtStart() { return longAnswer == nullptr && !skipRestOfLine; }

void takeAnswersTo(size_t end) { inputStart = end; }

[[noreturn]] void runtimeError(int number, ErrorPlace place)
{
    if (output == Stream::unopened) {
        output = consoleSystem.isOpen(outputStream) ? Stream::usable : Stream::unusable;
    }
    char line[errorLineSize];
    formatErrorLine(line, number, place);
    // Standard output has failed when it is not open, when one of its writes
    // is what ended the run, or when it refuses the line now.
    bool outputFailed =
        output != Stream::usable || place == placeOutputNotOpen || place == placeWrite || place == placeFinalWrite;
    if (output == Stream::usable) {
        // Pending output goes first; if that write fails, the line is still tried.
        if (writeAll(outputStream, outputBuffer, outputLength) == 0) {
            outputLength = 0;
        } else {
            outputFailed = true;
        }
        if (writeAll(outputStream, line, errorLineSize) != 0) outputFailed = true;
    }
    // Then the line goes to standard error as well, so that it is seen
    // somewhere; a failure there cannot be reported.
    if (outputFailed) writeAll(errorStream, line, errorLineSize);
    endProcess(number);
}

void closeConsole()
{
    freeLongAnswer();
    if (outputLength > 0) writePending(placeFinalWrite);
}
