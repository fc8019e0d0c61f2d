// A scripted operating system behind the console: input bytes handed out in
// chunks, standard output and standard error captured, failures injected call
// by call, and the end of the run caught as an exception so that a test can
// look at what happened.
#pragma once

#include <fcntl.h>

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
    std::deque<int> readErrors;    // per read call: 0 goes on, else fail with that errno
    std::deque<int> writeErrors;   // per write call
    std::deque<int> pollErrors;    // per poll call
    size_t writeLimit = SIZE_MAX;  // the most bytes one write accepts
    bool terminal = false;
    int inputFlags = O_RDONLY;
    int outputFlags = O_WRONLY;
    std::string output;
    std::string errors;               // what was written to standard error
    int errorWriteFailure = 0;        // when not 0, every write to standard error fails with it
    size_t longestWrite = 0;          // the most bytes one write was asked to take
    std::vector<std::string> events;  // "read", "write", "poll" and "error" (a write to fd 2) calls in order
    int polls = 0;
};

inline FakeConsole* fake = nullptr;

// Takes the next scripted outcome of a call: true when it is to fail, with errno set.
inline bool injectedFailure(std::deque<int>& errors)
{
    if (errors.empty()) return false;
    int error = errors.front();
    errors.pop_front();
    errno = error;
    return error != 0;
}

inline ssize_t fakeRead(int, void* buffer, size_t size)
{
    fake->events.push_back("read");
    if (injectedFailure(fake->readErrors)) return -1;
    size_t chunk = fake->chunkSizes[fake->chunkTurn++ % fake->chunkSizes.size()];
    size_t count = std::min({size, chunk, fake->input.size() - fake->inputAt});
    std::memcpy(buffer, fake->input.data() + fake->inputAt, count);
    fake->inputAt += count;
    return static_cast<ssize_t>(count);
}

inline ssize_t fakeWrite(int fd, const void* buffer, size_t size)
{
    if (fd == 2) {
        fake->events.push_back("error");
        errno = fake->errorWriteFailure;
        if (errno != 0) return -1;
        fake->errors.append(static_cast<const char*>(buffer), size);
        return static_cast<ssize_t>(size);
    }
    fake->events.push_back("write");
    fake->longestWrite = std::max(fake->longestWrite, size);
    if (injectedFailure(fake->writeErrors)) return -1;
    size_t count = std::min(size, fake->writeLimit);
    fake->output.append(static_cast<const char*>(buffer), count);
    return static_cast<ssize_t>(count);
}

inline int fakePoll(pollfd* fds, nfds_t, int)
{
    ++fake->polls;
    fake->events.push_back("poll");
    if (injectedFailure(fake->pollErrors)) return -1;
    fds[0].revents = fds[0].events;
    return 1;
}

inline int fakeIsTerminal(int) { return fake->terminal ? 1 : 0; }

inline int fakeStatusFlags(int fd)
{
    int flags = fd == 0 ? fake->inputFlags : fake->outputFlags;
    if (flags < 0) errno = EBADF;
    return flags;
}

[[noreturn]] inline void fakeExit(int code) { throw ProcessEnd{code}; }

// Puts the fake in place with a fresh console and empty program state.
inline void installFake(FakeConsole& console)
{
    fake = &console;
    consoleSystem = ConsoleSystem{fakeRead, fakeWrite, fakePoll, fakeIsTerminal, fakeStatusFlags, fakeExit};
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
