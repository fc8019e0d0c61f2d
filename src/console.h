// The console: buffered reads of answers from standard input, buffered writes
// to standard output, and the run-time error line that ends a failed run.
//
// Output rule: on a terminal every flush writes at once. Otherwise output is
// held and written when the buffer is full, before every read of standard
// input (a read may block, and whoever drives the program must see the prompt
// first) and at exit. Every write is checked; a failed one ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where a run-time error was detected: the eight hex digits of the error line.
enum ErrorPlace : uint32_t {
    placeOutputNotOpen = 0x01,  // standard output closed or not open for writing (105)
    placeWrite = 0x02,          // a write of pending output failed
    placeFinalWrite = 0x03,     // the write of what was pending at exit failed
    placeInputNotOpen = 0x04,   // standard input closed or not open for reading (104)
    placeRead = 0x05,           // a read of standard input failed
    placeEndOfInput = 0x06,     // input ended while an answer was still needed (100)
    placeAnswerMemory = 0x07,   // no memory to hold a long answer (203)
    placeTableTooLarge = 0x0A,  // the count is too large for the table (201)
    placeTableMemory = 0x0B,    // no memory for the table (203)
};

// The error number of a failed read or write whose system error code has
// its low 8 bits all 0 (from 256 on, which Windows has): no code's low bits
// are ever 0 on their own, and 255 is neither a POSIX error number nor a
// Windows code that a read or write of a stream gives.
inline constexpr int errorLowBitsZero = 255;

// The standard streams, numbered as POSIX numbers them.
inline constexpr int inputStream = 0;
inline constexpr int outputStream = 1;
inline constexpr int errorStream = 2;

// What one read, write or wait did. A read that is done with count 0 is the
// end of input.
struct SystemResult {
    enum Status : uint8_t { done, interrupted, wouldBlock, failed };
    Status status;
    size_t count;  // the bytes moved, when done
    int error;     // the system's error number, when failed
};

// The system calls the console makes, so that tests can inject short writes,
// interrupted and would-block calls, failures, and catch the end of the run.
// Each operating system has its own file of these (console_posix.cpp,
// console_windows.cpp); the console's rules above them are the same.
struct ConsoleSystem {
    SystemResult (*read)(int stream, void* buffer, size_t size);
    SystemResult (*write)(int stream, const void* buffer, size_t size);
    // Until the stream that would have blocked can go on (POSIX poll).
    SystemResult (*wait)(int stream, bool forWriting);
    // Whether the stream is open the way the console uses it: standard input
    // for reading, the others for writing. Asked before the stream's first use.
    bool (*isOpen)(int stream);
    bool (*isTerminal)(int stream);
    void (*exit)(int code);  // must not return
};

// The real operating system; tests may replace it, then call resetConsole.
extern ConsoleSystem consoleSystem;
extern const ConsoleSystem osConsoleSystem;

// Forgets buffered bytes and what is known about the streams.
void resetConsole();

// Pending output is held in a buffer of this size; no write is longer.
inline constexpr size_t outputCapacity = size_t{1} << 20;

// Input is read in blocks of this size; an answer may be longer.
inline constexpr size_t inputCapacity = size_t{1} << 20;

void writeText(std::string_view text);

// As writeText; a long text, or one longer than the room left, goes out from
// where it lies, after what is pending, in writes of at most outputCapacity
// bytes, rather than through the buffer.
void writeBlock(std::string_view text);

// Room for size bytes (a small number) at the end of the pending output, for
// text that is put together in place; keepOutput(end) then keeps what was
// written up to end. Nothing else may be written in between.
char* outputSpace(size_t size);
void keepOutput(const char* end);

// The text, then CR LF, then a flush.
void writeLine(std::string_view text);
void flushConsole();

// The next answer: the bytes up to the next LF with every CR dropped. A 0x1A
// ends the answer and the rest of its line is skipped; a last line without LF
// is an answer too. The view stays valid until the next call. When input has
// ended and no byte of a new answer came, the run ends with error 100.
std::string_view readAnswer();

// The same answer as readAnswer when it needs no read and writes no byte:
// nothing of an earlier answer is pending, and in the bytes already read the
// next answer is plain by the rule of line_scan.h (plainAnswerAt), or is cut
// by a 0x1A and its line's LF follows. Then true and the answer; otherwise
// false, and nothing is taken.
bool takeAnswerAtHand(std::string_view& answer);

// The bytes read and not yet taken by an answer, bytes[start, end), with
// their control marks (line_scan.h), for work done ahead on the answers they
// hold. They change only inside readAnswer (a read moves or overwrites them,
// dropping a CR from an answer writes them), never in takeAnswerAtHand.
struct UnreadInput {
    const char* bytes;
    const uint64_t* marks;
    size_t start;
    size_t end;
};
UnreadInput unreadInput();

// Whether the next answer starts at unreadInput().start: nothing of an
// earlier answer is pending (a long answer's start, the rest of a line cut by
// 0x1A).
bool nextAnswerAtStart();

// Takes the answers of the unread bytes before end, which is where a line
// starts, as readAnswer would have taken them one by one; nextAnswerAtStart
// holds. For plain answers only: no CR is dropped in place.
void takeAnswersTo(size_t end);

// Writes what is pending, then "Runtime error NNN at PPPPPPPP" and CR LF, and
// ends the process with the error number as its exit code. When standard
// output is what failed (not open, a failed write, or it refuses the line), the
// line is also written to standard error, which gets nothing else ever.
[[noreturn]] void runtimeError(int number, ErrorPlace place);

// Writes what is pending at exit; a failure ends the run like any other.
void closeConsole();
