// A scripted operating system behind the console: input bytes handed out in
// chunks, standard output and standard error captured, failures injected call
// by call, and the end of the run caught as an exception so that a test can
// look at what happened.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "console.h"
#include "segments.h"

struct ProcessEnd {
    int code;
};

struct FakeConsole {
    std::string input;
    size_t inputAt = 0;
    std::vector<size_t> chunkSizes{1u << 30};  // read sizes, used in turn
    size_t chunkTurn = 0;
    // Per call: 0 goes on; EINTR and EAGAIN are an interrupted and a
    // would-block call; any other number is a failure with that number.
    std::deque<int> readErrors;
    std::deque<int> writeErrors;
    std::deque<int> waitErrors;
    size_t writeLimit = SIZE_MAX;  // the most bytes one write accepts
    bool terminal = false;
    bool inputOpen = true;
    bool outputOpen = true;  // standard output and standard error
    std::string output;
    std::string errors;               // what was written to standard error
    int errorWriteFailure = 0;        // when not 0, every write to standard error fails with it
    size_t longestWrite = 0;          // the most bytes one write was asked to take
    std::vector<std::string> events;  // "read", "write", "wait" and "error" (a write to fd 2) calls in order
    int waits = 0;
};

inline FakeConsole* fake = nullptr;

// The next scripted outcome of a call, if it is not to go on.
inline bool injectedOutcome(std::deque<int>& errors, SystemResult& result)
{
    if (errors.empty()) return false;
    int error = errors.front();
    errors.pop_front();
    if (error == 0) return false;
    result = error == EINTR    ? SystemResult{SystemResult::interrupted, 0, 0}
             : error == EAGAIN ? SystemResult{SystemResult::wouldBlock, 0, 0}
                               : SystemResult{SystemResult::failed, 0, error};
    return true;
}

inline SystemResult fakeRead(int, void* buffer, size_t size)
{
    fake->events.push_back("read");
    SystemResult injected;
    if (injectedOutcome(fake->readErrors, injected)) return injected;
    size_t chunk = fake->chunkSizes[fake->chunkTurn++ % fake->chunkSizes.size()];
    size_t count = std::min({size, chunk, fake->input.size() - fake->inputAt});
    std::memcpy(buffer, fake->input.data() + fake->inputAt, count);
    fake->inputAt += count;
    return {SystemResult::done, count, 0};
}

inline SystemResult fakeWrite(int stream, const void* buffer, size_t size)
{
    if (stream == errorStream) {
        fake->events.push_back("error");
        if (fake->errorWriteFailure != 0) return {SystemResult::failed, 0, fake->errorWriteFailure};
        fake->errors.append(static_cast<const char*>(buffer), size);
        return {SystemResult::done, size, 0};
    }
    fake->events.push_back("write");
    fake->longestWrite = std::max(fake->longestWrite, size);
    SystemResult injected;
    if (injectedOutcome(fake->writeErrors, injected)) return injected;
    size_t count = std::min(size, fake->writeLimit);
    fake->output.append(static_cast<const char*>(buffer), count);
    return {SystemResult::done, count, 0};
}

inline SystemResult fakeWait(int, bool)
{
    ++fake->waits;
    fake->events.push_back("wait");
    SystemResult injected;
    if (injectedOutcome(fake->waitErrors, injected)) return injected;
    return {SystemResult::done, 0, 0};
}

inline bool fakeIsTerminal(int) { return fake->terminal; }

inline bool fakeIsOpen(int stream) { return stream == inputStream ? fake->inputOpen : fake->outputOpen; }

[[noreturn]] inline void fakeExit(int code) { throw ProcessEnd{code}; }

// Puts the fake in place with a fresh console and empty program state.
inline void installFake(FakeConsole& console)
{
    fake = &console;
    consoleSystem = ConsoleSystem{fakeRead, fakeWrite, fakeWait, fakeIsOpen, fakeIsTerminal, fakeExit};
    resetConsole();
    releaseSegments();
    unionIsSegment = false;
}

inline void removeFake()
{
    resetConsole();
    releaseSegments();
    consoleSystem = osConsoleSystem;
    fake = nullptr;
}
