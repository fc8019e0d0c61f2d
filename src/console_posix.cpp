// The console's system calls on POSIX systems: the standard streams are
// descriptors 0, 1 and 2.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console.h"

namespace {

SystemResult outcome(ssize_t count)
{
    if (count >= 0) return {SystemResult::done, static_cast<size_t>(count), 0};
    if (errno == EINTR) return {SystemResult::interrupted, 0, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {SystemResult::wouldBlock, 0, 0};
    return {SystemResult::failed, 0, errno};
}

SystemResult osRead(int stream, void* buffer, size_t size) { return outcome(::read(stream, buffer, size)); }

SystemResult osWrite(int stream, const void* buffer, size_t size) { return outcome(::write(stream, buffer, size)); }

SystemResult osWait(int stream, bool forWriting)
{
    pollfd entry{stream, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int ready = ::poll(&entry, 1, -1);
    if (ready >= 0) return {SystemResult::done, 0, 0};
    return errno == EINTR ? SystemResult{SystemResult::interrupted, 0, 0}
                          : SystemResult{SystemResult::failed, 0, errno};
}

bool osIsOpen(int stream)
{
    int flags = ::fcntl(stream, F_GETFL);
    if (flags < 0) return false;
    if (stream == inputStream) {
        if ((flags & O_ACCMODE) == O_WRONLY) return false;
#ifdef F_SETPIPE_SZ
        // A pipe that holds a whole block of input gives it in one read, not
        // in four: a read per block, as from a file.
        struct stat status {};
        if (::fstat(stream, &status) == 0 && S_ISFIFO(status.st_mode)) {
            ::fcntl(stream, F_SETPIPE_SZ, static_cast<int>(inputCapacity));
        }
#endif
        return true;
    }
    // Asked before the first write: a reader that has gone must give EPIPE,
    // an error like any other, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    if ((flags & O_ACCMODE) == O_RDONLY) return false;
#ifdef F_SETPIPE_SZ
    // A pipe that holds a whole block of output takes it in one write, not
    // in a wait for the reader every 64 KiB; where the system refuses, the
    // pipe stays as it was and only the number of waits differs.
    struct stat status {};
    if (stream == outputStream && ::fstat(stream, &status) == 0 && S_ISFIFO(status.st_mode)) {
        ::fcntl(stream, F_SETPIPE_SZ, static_cast<int>(outputCapacity));
    }
#endif
    return true;
}

bool osIsTerminal(int stream) { return ::isatty(stream) == 1; }

void osExit(int code) { ::_exit(code); }

}  // namespace

constinit const ConsoleSystem osConsoleSystem{osRead, osWrite, osWait, osIsOpen, osIsTerminal, osExit};
