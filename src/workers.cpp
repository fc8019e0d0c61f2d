#include "workers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__unix__)
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#define SEGMENTS_HELPERS 1
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if SEGMENTS_HELPERS

// The lines of one block of input are converted a chunk at a time: the lines
// that start in a chunk of 4 KiB belong to it, up to 512 of them (8 bytes on
// average); a chunk of shorter lines leaves the rest to the main thread.
constexpr size_t chunkBytes = 4096;
constexpr size_t chunkCount = (inputCapacity + chunkBytes - 1) / chunkBytes;
constexpr uint32_t chunkLines = 512;
// Four keep up with the main thread: a conversion costs some three times
// what the main thread spends on an answer. Eight took as long, with more
// processor time.
constexpr int maxWorkers = 4;

struct LineResult {
    uint32_t start;  // of the line's bytes in the block
    uint32_t length;
    BorderAnswer answer;
};

// The first control byte at or after from, or unread.end.
size_t nextControl(const UnreadInput& unread, size_t from)
{
    size_t word = from / 64;
    uint64_t bits = unread.marks[word] & ~uint64_t{0} << from % 64;
    while (bits == 0) {
        if (++word * 64 >= unread.end) return unread.end;
        bits = unread.marks[word];
    }
    return std::min(unread.end, word * 64 + static_cast<size_t>(std::countr_zero(bits)));
}

// The first LF at or after from, or unread.end.
size_t nextLineFeed(const UnreadInput& unread, size_t from)
{
    for (size_t at = nextControl(unread, from); at < unread.end; at = nextControl(unread, at + 1)) {
        if (unread.bytes[at] == '\n') return at;
    }
    return unread.end;
}

// Converts the lines that start in chunk k of unread into results; their
// number. A line is taken when the console would hand it out as it stands
// from its first byte: it ends in LF or CR LF and holds no other control
// byte. Every answer but the first of a block starts after an LF, so the
// lines of a chunk after the first start after one.
uint32_t convertChunk(const UnreadInput& unread, size_t k, LineResult* results)
{
    size_t from = unread.start + k * chunkBytes;
    size_t to = std::min(unread.end, from + chunkBytes);
    size_t start = k == 0 ? from : nextLineFeed(unread, from - 1) + 1;
    uint32_t lines = 0;
    while (start < to && lines < chunkLines) {
        size_t end = nextControl(unread, start);
        if (end >= unread.end) break;
        size_t lineFeed = end;
        if (unread.bytes[end] != '\n') {
            lineFeed = nextLineFeed(unread, end);
            if (lineFeed >= unread.end) break;
            if (unread.bytes[end] != '\r' || lineFeed != end + 1) {
                start = lineFeed + 1;  // a CR inside or a 0x1A: the main thread's
                continue;
            }
        }
        results[lines++] = {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start),
                            convertBorderAnswer({unread.bytes + start, end - start})};
        start = lineFeed + 1;
    }
    return lines;
}

// A helper thread and its stack. The stack is the program's own mapping, not
// one the thread library keeps for reuse once the thread has ended, so that
// stopping the helpers gives all of their address space back.
struct Helper {
    pthread_t thread;
    void* stack = nullptr;
};

enum ChunkState : uint8_t { chunkFree, chunkTaken, chunkDone, chunkCancelled };

struct Chunk {
    std::atomic<uint8_t> state{chunkCancelled};
    uint32_t lines = 0;  // written by its taker before done, read after
};

// What the workers share. The job changes under the lock; a worker copies it
// under the lock and counts itself busy there, and the job is not changed
// again until none is. The generation goes up after each new job, outside
// the lock: a worker looks for that for a while before it sleeps, so that the
// main thread neither wakes one nor waits for the lock between blocks that
// come in quick succession. A chunk is taken by whoever moves its state from
// free, the main thread or a worker, and its results are read once it is
// done.
struct Workers {
    // The thread library's own lock and condition: the C++ library's wait
    // needs a newer C++ runtime than the program otherwise does.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;  // a new generation, or the end
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> quit{false};
    std::atomic<int> sleeping{0};
    std::atomic<int> busy{0};
    UnreadInput job{};
    size_t chunks = 0;
    std::atomic<size_t> nextChunk{0};
    Chunk chunk[chunkCount];
    LineResult* results = nullptr;  // chunkCount * chunkLines
    Helper threads[maxWorkers];
    int started = 0;
};
Workers workers;

// The main thread's own view of the job at hand.
struct Ahead {
    bool active = false;
    UnreadInput unread{};
    size_t chunks = 0;
    size_t cursorChunk = 0;
    uint32_t cursorLine = 0;
};
Ahead ahead;

// The conversions need little stack, and a small one leaves the address
// space under a limit to the program's own memory; a page below it is kept
// unmapped, so that an overflow faults.
constexpr size_t helperStack = size_t{256} << 10;

bool startThread(Helper& helper, void* (*run)(void*))
{
    size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* mapping = ::mmap(nullptr, guard + helperStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    pthread_attr_t attributes;
    bool started = ::mprotect(mapping, guard, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + guard, helperStack) == 0 &&
                  pthread_create(&helper.thread, &attributes, run, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::munmap(mapping, guard + helperStack);
        return false;
    }
    helper.stack = mapping;
    return true;
}

void joinThread(Helper& helper)
{
    pthread_join(helper.thread, nullptr);
    ::munmap(helper.stack, static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + helperStack);
    helper.stack = nullptr;
}

void convertTaken(const UnreadInput& unread, size_t k)
{
    workers.chunk[k].lines = convertChunk(unread, k, workers.results + k * chunkLines);
    workers.chunk[k].state.store(chunkDone, std::memory_order_release);
}

void spinPause()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// How long a worker looks for the next job before it sleeps (a pause is
// some 25 ns). Some 10 microseconds after a short job, as answers come one
// at a time from a program that waits for each prompt: there the next job is
// far off. Some 500 microseconds after a job of most of a block, as input
// streams in from a file or a busy pipe: the next block comes after the main
// thread has gone through this one, and waking the workers for each block
// cost the main thread a fifth of its time before the sort.
constexpr int wakefulSpins = 500;
constexpr int streamingSpins = 20000;
constexpr size_t streamingChunks = chunkCount / 2;

// Whether the generation moved on from seen, or the workers are to end.
bool newGeneration(uint64_t seen)
{
    return workers.quit.load() || workers.generation.load() != seen;
}

void* runWorker(void*)
{
    uint64_t seen = 0;
    size_t chunks = 0;
    for (;;) {
        int wakeful = chunks >= streamingChunks ? streamingSpins : wakefulSpins;
        for (int spins = 0; spins < wakeful && !newGeneration(seen); ++spins) spinPause();
        if (!newGeneration(seen)) {
            pthread_mutex_lock(&workers.lock);
            workers.sleeping.fetch_add(1);
            while (!newGeneration(seen)) pthread_cond_wait(&workers.wake, &workers.lock);
            workers.sleeping.fetch_sub(1);
            pthread_mutex_unlock(&workers.lock);
        }
        if (workers.quit.load()) return nullptr;
        UnreadInput job;
        pthread_mutex_lock(&workers.lock);
        seen = workers.generation.load();
        job = workers.job;
        chunks = workers.chunks;
        workers.busy.fetch_add(1);
        pthread_mutex_unlock(&workers.lock);
        for (;;) {
            size_t k = workers.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (k >= chunks) break;
            uint8_t expected = chunkFree;
            if (workers.chunk[k].state.compare_exchange_strong(expected, chunkTaken, std::memory_order_acquire)) {
                convertTaken(job, k);
            }
        }
        workers.busy.fetch_sub(1, std::memory_order_release);
    }
}

// Until no worker is at a job; they are out of one within a chunk's work.
void awaitIdle()
{
    for (int spins = 0; workers.busy.load(std::memory_order_acquire) > 0; ++spins) {
        if (spins < 2000) {
            spinPause();
        } else {
            sched_yield();  // the busy one may be waiting for a processor
        }
    }
}

// Whether the results of chunk k are there, converting it here first if no
// one has taken it. One that a worker is still at is not waited for: the
// main thread converts the answer at hand itself, as it would have to on a
// machine whose processors are busy with other work.
bool chunkReady(size_t k)
{
    Chunk& chunk = workers.chunk[k];
    uint8_t state = chunk.state.load(std::memory_order_acquire);
    if (state == chunkDone) return true;
    if (state == chunkFree && chunk.state.compare_exchange_strong(state, chunkTaken, std::memory_order_acquire)) {
        convertTaken(ahead.unread, k);
        return true;
    }
    return false;
}

void stopWorkers()
{
    settleWorkers();
    pthread_mutex_lock(&workers.lock);
    workers.quit.store(true);
    pthread_cond_broadcast(&workers.wake);
    pthread_mutex_unlock(&workers.lock);
    for (int k = 0; k < workers.started; ++k) joinThread(workers.threads[k]);
    workers.started = 0;
    workers.quit.store(false);
    std::free(workers.results);
    workers.results = nullptr;
}

bool startWorkers(int count)
{
    workers.results = static_cast<LineResult*>(std::malloc(chunkCount * chunkLines * sizeof(LineResult)));
    if (workers.results == nullptr) return false;
    while (workers.started < count && startThread(workers.threads[workers.started], runWorker)) ++workers.started;
    if (workers.started > 0) return true;
    std::free(workers.results);
    workers.results = nullptr;
    return false;
}

// The page helper. It runs at most a window ahead of the records stored, so
// that a dialogue that ends early (or waits for a person) leaves the rest of
// the table untouched, as it would be without the helper.
struct Pages {
    char* table = nullptr;
    char* begin = nullptr;  // the table's first and last whole pages
    char* end = nullptr;
    std::atomic<size_t> allowed{0};  // bytes of the table the helper may fault in
    std::atomic<bool> stop{false};
    std::atomic<bool> waiting{false};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t moved = PTHREAD_COND_INITIALIZER;  // allowed grew, or stop
    Helper thread;
    bool started = false;
};
Pages pages;

// Past the records stored: more than one block of input can hold.
constexpr size_t pageWindow = size_t{4} << 20;

// Waits until the helper may fault in the table from offset on; false when it
// is to stop.
bool awaitPages(size_t offset)
{
    if (pages.allowed.load() <= offset) {
        pthread_mutex_lock(&pages.lock);
        pages.waiting.store(true);
        while (!pages.stop.load() && pages.allowed.load() <= offset) pthread_cond_wait(&pages.moved, &pages.lock);
        pages.waiting.store(false);
        pthread_mutex_unlock(&pages.lock);
    }
    return !pages.stop.load();
}

// Faults the table's whole pages in, a step at a time from its start, as the
// dialogue fills it from there; the kernel's populating keeps what is written
// already. Where it is unknown, locking each step in memory faults it in the
// same way, and where that is refused the rest is left to the main thread.
void* runPageHelper(void*)
{
    constexpr size_t step = size_t{1} << 20;
    bool populate = true;
    for (char* at = pages.begin; at < pages.end;) {
        if (!awaitPages(static_cast<size_t>(at - pages.table))) break;
        size_t size = std::min(step, static_cast<size_t>(pages.end - at));
#ifdef MADV_POPULATE_WRITE
        if (populate && ::madvise(at, size, MADV_POPULATE_WRITE) == 0) {
            at += size;
            continue;
        }
        if (populate && errno != EINVAL) break;
#endif
        populate = false;
        if (::mlock(at, size) != 0) break;
        ::munlock(at, size);
        at += size;
    }
    return nullptr;
}

void allowPages(size_t bytes)
{
    if (!pages.started || bytes <= pages.allowed.load(std::memory_order_relaxed)) return;
    pages.allowed.store(bytes);
    if (pages.waiting.load()) {
        pthread_mutex_lock(&pages.lock);
        pthread_cond_signal(&pages.moved);
        pthread_mutex_unlock(&pages.lock);
    }
}

void startPageHelper(Segment* table, int32_t count)
{
    // Below a few pages the thread would cost more than the faults.
    size_t bytes = static_cast<size_t>(count) * sizeof(Segment);
    if (bytes < (size_t{1} << 20)) return;
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    auto first = reinterpret_cast<uintptr_t>(table);
    uintptr_t begin = (first + page - 1) / page * page;
    uintptr_t end = (first + bytes) / page * page;
    if (begin >= end) return;
    pages.table = reinterpret_cast<char*>(table);
    pages.begin = reinterpret_cast<char*>(begin);
    pages.end = reinterpret_cast<char*>(end);
    pages.allowed.store(pageWindow);
    pages.stop.store(false);
    pages.started = startThread(pages.thread, runPageHelper);
}

void stopPageHelper()
{
    if (!pages.started) return;
    pthread_mutex_lock(&pages.lock);
    pages.stop.store(true);
    pthread_cond_signal(&pages.moved);
    pthread_mutex_unlock(&pages.lock);
    joinThread(pages.thread);
    pages.started = false;
}

bool releaseHelpers()
{
    bool held = workers.started > 0 || pages.started;
    stopHelpers();
    return held;
}

#endif

}  // namespace

int usableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return 1;
}

#if SEGMENTS_HELPERS

void startHelpers(Segment* table, int32_t count)
{
    int processors = usableProcessors();
    if (processors < 2) return;
    startPageHelper(table, count);
    if (!consoleSystem.isTerminal(inputStream)) startWorkers(std::min(maxWorkers, processors - 1));
    releaseSpareMemory = releaseHelpers;
}

void stopHelpers()
{
    stopPageHelper();
    stopWorkers();
    releaseSpareMemory = nullptr;
}

void convertAhead(UnreadInput unread, int32_t stored)
{
    allowPages(static_cast<size_t>(stored) * sizeof(Segment) + pageWindow);
    if (workers.started == 0 || unread.start >= unread.end) return;
    size_t chunks = (unread.end - unread.start + chunkBytes - 1) / chunkBytes;
    pthread_mutex_lock(&workers.lock);
    // A worker that took the last job after it was settled has nothing left
    // of it to do, but must be out of it before its chunks are reset.
    awaitIdle();
    for (size_t k = 0; k < chunks; ++k) workers.chunk[k].state.store(chunkFree, std::memory_order_relaxed);
    workers.nextChunk.store(0, std::memory_order_relaxed);
    workers.job = unread;
    workers.chunks = chunks;
    pthread_mutex_unlock(&workers.lock);
    // A worker counts itself sleeping before it looks at the generation a
    // last time, and this looks at the count after the generation went up:
    // one of the two sees the other.
    workers.generation.fetch_add(1);
    if (workers.sleeping.load() > 0) {
        pthread_mutex_lock(&workers.lock);
        pthread_cond_broadcast(&workers.wake);
        pthread_mutex_unlock(&workers.lock);
    }
    ahead = {true, unread, chunks, chunkCount, 0};
}

void settleWorkers()
{
    if (!ahead.active) return;
    ahead.active = false;
    workers.nextChunk.store(chunkCount, std::memory_order_relaxed);
    for (size_t k = 0; k < ahead.chunks; ++k) {
        uint8_t expected = chunkFree;
        workers.chunk[k].state.compare_exchange_strong(expected, chunkCancelled, std::memory_order_relaxed);
    }
    awaitIdle();
}

const BorderAnswer* workedBorderAnswer(std::string_view answer)
{
    if (ahead.active) {
        // Compared as numbers: the answer may lie in another buffer.
        uintptr_t at = reinterpret_cast<uintptr_t>(answer.data()) - reinterpret_cast<uintptr_t>(ahead.unread.bytes);
        if (at >= ahead.unread.start && at < ahead.unread.end) {
            size_t k = (at - ahead.unread.start) / chunkBytes;
            if (!chunkReady(k)) return nullptr;
            if (k != ahead.cursorChunk) {
                ahead.cursorChunk = k;
                ahead.cursorLine = 0;
            }
            const LineResult* results = workers.results + k * chunkLines;
            uint32_t lines = workers.chunk[k].lines;
            uint32_t& line = ahead.cursorLine;
            while (line < lines && results[line].start < at) ++line;
            if (line < lines && results[line].start == at && results[line].length == answer.size()) {
                return &results[line++].answer;
            }
        }
    }
    return nullptr;
}

#else

void startHelpers(Segment*, int32_t) {}
void stopHelpers() {}
void convertAhead(UnreadInput, int32_t) {}
void settleWorkers() {}
const BorderAnswer* workedBorderAnswer(std::string_view) { return nullptr; }

#endif
