// A library the end-to-end tests preload into the program (LD_PRELOAD) so
// that the system refuses its threads as it does under a process limit:
// pthread_create fails with EAGAIN from the call that
// SEGMENTS_REFUSE_THREADS_FROM numbers on (1 refuses every one). Each call
// appends a letter to the file SEGMENTS_THREAD_CALLS names: s for a thread
// started, r for one refused here and e for one the system refused, so that a
// test sees which happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

void note(char letter)
{
    const char* path = std::getenv("SEGMENTS_THREAD_CALLS");
    if (path == nullptr) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    ssize_t written = ::write(fd, &letter, 1);
    (void)written;
    ::close(fd);
}

}  // namespace

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attributes,
                              void* (*start)(void*), void* __restrict argument) noexcept
{
    long call = ++calls;
    const char* from = std::getenv("SEGMENTS_REFUSE_THREADS_FROM");
    if (from != nullptr && call >= std::atol(from)) {
        note('r');
        return EAGAIN;
    }
    auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    int result = real == nullptr ? EAGAIN : real(thread, attributes, start, argument);
    note(result == 0 ? 's' : 'e');
    return result;
}
