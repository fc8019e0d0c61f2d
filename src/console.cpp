#include "console.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

enum class Stream { unopened, usable, unusable };

// Output.
Stream output = Stream::unopened;
bool outputIsTerminal = false;
char outputBuffer[outputCapacity];
size_t outputLength = 0;

// Input: the unread bytes are inputBuffer[inputStart, inputEnd). An answer that
// is not complete in the block stays at its front while more is read; one
// longer than the block moves to longAnswer.
Stream input = Stream::unopened;
bool inputEnded = false;
bool skipRestOfLine = false;
constexpr size_t inputCapacity = size_t{1} << 18;
char inputBuffer[inputCapacity];
size_t inputStart = 0;
size_t inputEnd = 0;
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
        case SystemResult::interrupted:
            break;
        case SystemResult::failed:
            return written.error;
        }
    }
    return 0;
}

void writePending(uint32_t place)
{
    int error = writeAll(outputStream, outputBuffer, outputLength);
    outputLength = 0;  // on failure what was pending is lost; nothing may follow but the error line
    if (error != 0) runtimeError(error & 0xFF, place);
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
        size_t capacity = longCapacity == 0 ? 2 * inputCapacity : longCapacity;
        while (capacity - longLength < size) capacity *= 2;
        void* grown = std::realloc(longAnswer, capacity);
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
        case SystemResult::done:
            return got.count;
        case SystemResult::wouldBlock:
            if (int error = waitReady(inputStream, false)) runtimeError(error & 0xFF, placeRead);
            break;
        case SystemResult::interrupted:
            break;
        case SystemResult::failed:
            runtimeError(got.error & 0xFF, placeRead);
        }
    }
}

// Makes room and reads more behind the unfinished answer at the block's
// unread start. False at end of input.
bool fillInput()
{
    if (inputEnded) return false;
    size_t pending = inputEnd - inputStart;
    if (pending == inputCapacity) {
        appendLongAnswer(inputBuffer, pending);
        pending = 0;
    } else if (inputStart > 0 && pending > 0) {
        std::memmove(inputBuffer, inputBuffer + inputStart, pending);
    }
    inputStart = 0;
    inputEnd = pending;
    size_t got = readSome();
    if (got == 0) {
        inputEnded = true;
        return false;
    }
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
        if (!fillInput()) return;
    }
}

// The first LF, CR or 0x1A in data[0, size), or size: the bytes that end or
// change an answer, found 16 at a time.
size_t findControl(const char* data, size_t size)
{
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i sub = _mm_set1_epi8(0x1A);
    for (; at + 16 <= size; at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                                    _mm_cmpeq_epi8(block, sub));
        if (int mask = _mm_movemask_epi8(hits)) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; at < size; ++at) {
        char c = data[at];
        if (c == '\n' || c == '\r' || c == 0x1A) break;
    }
    return at;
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

char* outputSpace(size_t size)
{
    if (output != Stream::usable) openOutput();
    if (outputCapacity - outputLength < size) writePending(placeWrite);
    return outputBuffer + outputLength;
}

void keepOutput(const char* end)
{
    outputLength = static_cast<size_t>(end - outputBuffer);
}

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
    freeLongAnswer();  // an answer is held only until the next one is asked for
    if (skipRestOfLine) {
        skipRestOfLine = false;
        skipLine();
    }
    size_t scanned = 0;  // bytes after inputStart known to hold no LF or 0x1A
    bool withReturns = false;
    for (;;) {
        char* from = inputBuffer + inputStart + scanned;
        size_t size = inputEnd - inputStart - scanned;
        size_t at = findControl(from, size);
        if (at < size) {
            size_t end = inputStart + scanned + at;
            if (from[at] == '\r') {
                withReturns = true;
                scanned += at + 1;
                continue;
            }
            std::string_view answer = takeAnswer(end, withReturns);
            inputStart = end + 1;
            skipRestOfLine = from[at] == 0x1A;
            return answer;
        }
        scanned = inputEnd - inputStart;
        size_t before = longLength + scanned;
        if (!fillInput()) {
            if (before == 0) runtimeError(100, placeEndOfInput);
            std::string_view answer = takeAnswer(inputEnd, withReturns);
            inputStart = inputEnd;
            return answer;
        }
        scanned = before - longLength;
    }
}

[[noreturn]] void runtimeError(int number, uint32_t place)
{
    if (output == Stream::unopened) {
        output = consoleSystem.isOpen(outputStream) ? Stream::usable : Stream::unusable;
    }
    char line[errorLineSize];
    formatErrorLine(line, number, place);
    // Standard output has failed when it is not open, when one of its writes
    // is what ended the run, or when it refuses the line now.
    bool outputFailed = output != Stream::usable || place == placeOutputNotOpen || place == placeWrite ||
                        place == placeFinalWrite;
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
