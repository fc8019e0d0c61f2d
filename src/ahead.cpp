#include "ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console.h"
#include "line_scan.h"
#include "memory_system.h"
#include "pool.h"
#include "spare_memory.h"
#include "threads.h"

namespace {

// The lines of the unread bytes are converted a chunk at a time, a task of
// the pool's job each: the lines that start in a chunk of 4 KiB belong to
// it, up to 512 of them (8 bytes on average); a chunk of shorter lines
// leaves the rest to the main thread.
constexpr size_t chunkBytes = 4096;
constexpr size_t chunkCount = (inputCapacity + chunkBytes - 1) / chunkBytes;
static_assert(chunkCount <= maxJobTasks);
constexpr uint32_t chunkLines = 512;
// As many helpers as keep up with the main thread, and no more: a conversion
// costs some three times what the main thread spends on an answer, so four
// keep up, and more would spend processor time for no shorter run.
constexpr int maxConverters = 4;

struct LineResult {
    uint32_t start;  // of the line's bytes in the block
    uint32_t length;
    BorderAnswer answer;
};

// The context of the job posted last: the bytes it converts, and where each
// chunk's task puts its results. A task writes only its own chunk's. It has
// cache lines of its own: the helpers read it all the time, and a line that
// the main thread writes for each answer would be taken from them each time.
struct alignas(64) Converted {
    UnreadInput unread{};
    LineResult* results = nullptr;  // chunkCount * chunkLines
    uint32_t lines[chunkCount]{};
};
Converted converted;

// The main thread's own view of the answers at hand.
struct alignas(64) Cursor {
    bool open = false;     // a job is posted on converted.unread
    size_t chunk = chunkCount;  // the chunk last found done, or none
    uint32_t line = 0;     // the first of its results not yet passed
    bool byHelper = false;  // whether a helper did it
    size_t chunks = 0;     // of the job
};
Cursor cursor;

bool converting = false;
bool awaitsHelpers = false;
AheadCounts counts{};

// Converts the lines that start in chunk k of the unread bytes, each taken
// only where the console would hand it out as it stands (plainAnswerAt).
// Every answer but the first of a block starts after an LF, so the lines of
// a chunk after the first start after one.
void convertChunk(void* context, size_t k)
{
    auto& job = *static_cast<Converted*>(context);
    const UnreadInput unread = job.unread;
    LineResult* results = job.results + k * chunkLines;
    size_t from = unread.start + k * chunkBytes;
    size_t to = std::min(unread.end, from + chunkBytes);
    size_t start = k == 0 ? from : nextLineFeed(unread.bytes, unread.marks, from - 1, unread.end) + 1;
    uint32_t lines = 0;
    while (start < to && lines < chunkLines) {
        PlainAnswer plain = plainAnswerAt(unread.bytes, unread.marks, start, unread.end);
        if (plain.end == unread.end) {
            // Not plain: the main thread's, or not complete in these bytes.
            size_t lineFeed = nextLineFeed(unread.bytes, unread.marks, start, unread.end);
            if (lineFeed == unread.end) break;
            start = lineFeed + 1;
            continue;
        }
        results[lines++] = {static_cast<uint32_t>(start), static_cast<uint32_t>(plain.end - start),
                            convertBorderAnswer({unread.bytes + start, plain.end - start})};
        start = plain.next;
    }
    job.lines[k] = lines;
}

// The helpers' result for this answer, taken from the bytes of the job at
// hand, or null when there is none to use: the answer is not among those
// bytes, its chunk is not done, or it was not taken as plain.
const BorderAnswer* convertedAhead(std::string_view answer)
{
    if (!cursor.open) return nullptr;
    // Compared as numbers: the answer may lie in another buffer.
    const UnreadInput& unread = converted.unread;
    uintptr_t at = reinterpret_cast<uintptr_t>(answer.data()) - reinterpret_cast<uintptr_t>(unread.bytes);
    if (at < unread.start || at >= unread.end) return nullptr;
    size_t k = (at - unread.start) / chunkBytes;
    if (k != cursor.chunk) {
        // Once a chunk is done its results stay: the pool is asked once.
        TaskOutcome outcome = awaitsHelpers ? awaitHelperTask(k) : takeTask(k);
        if (outcome == TaskOutcome::atHelper && k + 1 < cursor.chunks) {
            // Rather than convert the answers a helper is converting too, the
            // main thread converts the next chunk, if no one has, and looks
            // again: with few helpers it shares their work that way.
            takeTask(k + 1);
            outcome = takeTask(k);
        }
        if (outcome == TaskOutcome::atHelper) return nullptr;
        cursor.chunk = k;
        cursor.line = 0;
        cursor.byHelper = outcome == TaskOutcome::doneByHelper;
    }
    const LineResult* results = converted.results + k * chunkLines;
    uint32_t lines = converted.lines[k];
    uint32_t& line = cursor.line;
    while (line < lines && results[line].start < at) ++line;
    if (line < lines && results[line].start == at && results[line].length == answer.size()) {
        counts.byHelpers += cursor.byHelper;
        return &results[line++].answer;
    }
    return nullptr;
}

// The job on the bytes read and not yet taken.
void postAhead()
{
    UnreadInput unread = unreadInput();
    if (unread.start >= unread.end) return;
    converted.unread = unread;
    size_t chunks = (unread.end - unread.start + chunkBytes - 1) / chunkBytes;
    cursor = {true, chunkCount, 0, false, chunks};
    postJob({convertChunk, &converted, chunks});
}

void settleAhead()
{
    if (!cursor.open) return;
    cursor.open = false;
    settleJob();
}

// The page helper. It runs at most pageLead bytes ahead of the records
// stored, so that a dialogue that ends early (or waits for a person) leaves
// the rest of the table untouched, as it would be without the helper.
struct Pages {
    char* table = nullptr;
    char* begin = nullptr;  // the table's first and last whole pages
    char* end = nullptr;
    std::atomic<size_t> allowed{0};  // bytes of the table the helper may fault in
};
Pages pages;

// Past the records stored: more than one block of input can hold.
constexpr size_t pageLead = size_t{4} << 20;
constexpr size_t pageStep = size_t{1} << 20;

bool pagesAllowed(const void* offset) { return pages.allowed.load() > *static_cast<const size_t*>(offset); }

// Faults the table's whole pages in, a step at a time from its start, as the
// dialogue fills it from there.
void faultInTable(void*)
{
    for (char* at = pages.begin; at < pages.end;) {
        size_t offset = static_cast<size_t>(at - pages.table);
        if (!companionAwait(pagesAllowed, &offset)) return;
        size_t size = std::min(pageStep, static_cast<size_t>(pages.end - at));
        if (!memorySystem.faultInPages(at, size)) return;
        at += size;
    }
}

// The bytes allowed move on a step at a time, so that the helper is woken
// once for each step the dialogue stores.
void allowPages(int32_t stored)
{
    size_t bytes = static_cast<size_t>(stored) * sizeof(Segment) + pageLead;
    if (bytes < pages.allowed.load(std::memory_order_relaxed) + pageStep) return;
    pages.allowed.store(bytes);
    companionWake();
}

void startPages(Segment* table, int32_t count)
{
    // Below a few pages the thread would cost more than the faults.
    size_t bytes = static_cast<size_t>(count) * sizeof(Segment);
    if (bytes < (size_t{1} << 20)) return;
    size_t page = memorySystem.pageSize();
    auto first = reinterpret_cast<uintptr_t>(table);
    if (bytes > UINTPTR_MAX - first) return;  // no block ends past the address space; none is taken for one
    uintptr_t begin = (first + page - 1) / page * page;
    uintptr_t end = (first + bytes) / page * page;
    if (begin >= end) return;
    pages.table = reinterpret_cast<char*>(table);
    pages.begin = reinterpret_cast<char*>(begin);
    pages.end = reinterpret_cast<char*>(end);
    pages.allowed.store(pageLead);
    startCompanion(faultInTable, nullptr);
}

void giveBackHelpers()
{
    settleAhead();
    stopPool();
    converting = false;
    std::free(converted.results);
    converted.results = nullptr;
}

}  // namespace

void startAhead(Segment* table, int32_t count)
{
    counts = {};
    int processors = usableProcessors();
    if (processors < 2) return;
    startPages(table, count);
    if (!consoleSystem.isTerminal(inputStream)) {
        converted.results = static_cast<LineResult*>(std::malloc(chunkCount * chunkLines * sizeof(LineResult)));
        converting = converted.results != nullptr && startPool(std::min(maxConverters, processors - 1)) > 0;
        // The count's read brought the first answers in already.
        if (converting) postAhead();
    }
    holdSpareMemory(giveBackHelpers);
}

BorderAnswer readBorderAnswer(int32_t stored)
{
    ++counts.answers;
    allowPages(stored);
    std::string_view answer;
    if (converting && takeAnswerAtHand(answer)) {
        if (const BorderAnswer* result = convertedAhead(answer)) return *result;
    } else {
        // The helpers leave the bytes read before a read may move them, and
        // get the new ones after it.
        settleAhead();
        answer = readAnswer();
        ++counts.read;
        if (converting) postAhead();
    }
    return convertBorderAnswer(answer);
}

void stopAhead()
{
    holdSpareMemory(nullptr);
    giveBackHelpers();
}

AheadCounts aheadCounts() { return counts; }

void setAheadAwaitsHelpers(bool awaits) { awaitsHelpers = awaits; }
