// The answers at hand finished on the helpers, a chunk of input at a time.
//
// A round over the unread bytes has two jobs. The first converts each chunk's
// run: the answers of the lines that start in it, in order (completeLineAt,
// line_scan.h: the answer that readAnswer would give, CRs dropped and a
// 0x1A's rest of line skipped), up to a line whose LF is not read yet, each
// with its check and, when stored, its segment.
// The main thread then goes through the chunks in order while each run joins
// the next, and gives each chunk the index of its first answer and the place
// of its bytes in the round's output: both follow from the runs before it.
// The second job writes each chunk's bytes there, the message and the next
// prompt after each answer, and copies its segments into the table at their
// indices. The main thread writes the round's bytes out and takes its
// answers from the console.
#include "ahead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console.h"
#include "dialogue_text.h"
#include "line_scan.h"
#include "pool.h"
#include "spare_memory.h"
#include "table_pages.h"

AheadPool aheadPool{postJob, takeTask, settleJob};

namespace {

// The lines that start in a chunk belong to it. Every line holds its LF,
// and an answer that is stored holds at least a border, a blank and a border
// ("0 1\n"), so a chunk has at most chunkBytes lines and a quarter of that
// many stored.
constexpr size_t chunkBytes = aheadChunkBytes;
constexpr size_t chunkCount = (inputCapacity + chunkBytes - 1) / chunkBytes;
static_assert(chunkCount <= maxJobTasks);
constexpr size_t chunkLines = chunkBytes;
constexpr size_t chunkStored = chunkBytes / 4;

// The round's output: a chunk's bytes are at most a message and a prompt of
// eight digits for each of its lines (2 MiB), and a round takes as many
// chunks as fit. A block of the chain's lines needs some 3 MB; more would
// only serve short lines, and would take the peak of a small table above
// 8 MiB.
constexpr size_t roundOutput = size_t{3} << 20;
constexpr size_t longestAfterAnswer = orderLine.size() + borderPromptSize(8);
static_assert(chunkLines * longestAfterAnswer <= roundOutput);
static_assert(maxSegmentCount < 100'000'000, "an index has at most eight digits");

// A chunk's run, as the conversion leaves it.
struct ChunkRun {
    uint32_t first;   // where the chunk's first line starts
    uint32_t end;     // where the line after the run starts
    uint32_t lines;   // in the run
    uint32_t stored;  // of them
    uint32_t formatRefused;
    uint32_t orderRefused;
    bool complete;  // the run holds every line that starts in the chunk
    AnswerCheck checks[chunkLines];
    uint16_t storedLine[chunkStored];  // the line of each stored answer, in the run
    Segment segments[chunkStored];
};

// What a round's second job does with a chunk.
struct ChunkFinish {
    uint32_t chunk;
    int32_t firstIndex;  // of the record its first stored answer fills
    uint32_t lines;      // of its run that the round takes
    uint32_t stored;     // of them
    bool fillsTable;     // its last answer fills the table: no prompt follows
    size_t outputAt;     // where its bytes start in the round's output
};

// The first job's context: the bytes it converts and the runs. The helpers
// read it all the time, so nothing the main thread writes during a round
// shares its cache lines.
struct alignas(64) Conversion {
    UnreadInput unread{};
    ChunkRun* runs = nullptr;  // chunkCount
};
Conversion conversion;

// The second job's context. Its tasks are parts of the round's chunks in
// order, one for each thread (a spread job): a thread that takes the same
// part round after round writes the same lines of the output, which stay in
// its cache, where output lines last written by another processor would
// have to be fetched from it one at a time.
struct alignas(64) Finishing {
    Segment* table = nullptr;
    char* output = nullptr;  // roundOutput bytes
    const ChunkRun* runs = nullptr;
    ChunkFinish chunks[chunkCount];
    size_t planned = 0;
    size_t parts = 0;
};
Finishing finishing;

// The main thread's own view of the round.
struct alignas(64) Round {
    bool finishes = false;  // answers are finished ahead in this run
    // Where the round's first job on conversion.unread stands: none is open,
    // its chunks are converted here as they are needed, or it is posted to
    // the helpers (and settled when the round closes).
    enum class Job : uint8_t { none, here, posted } job = Job::none;
    size_t chunks = 0;  // of the first job
    size_t next = 0;    // the first chunk that the main thread has not asked for
    int32_t count = 0;  // the table's
    int helpers = 0;    // in the pool
};
Round round;

// An answer with a CR inside, whose CRs the conversion drops in a copy, may
// be this long; a longer one ends the run, for the main thread.
constexpr size_t droppedRoom = 4096;

// Converts the run of chunk k. Every line but the first of the bytes starts
// after an LF, so the first line of a chunk after the first starts after the
// first LF at or past the chunk's first byte less one.
void convertChunk(void* context, size_t k)
{
    const auto& job = *static_cast<const Conversion*>(context);
    const UnreadInput unread = job.unread;
    ChunkRun& run = job.runs[k];
    size_t from = unread.start + k * chunkBytes;
    size_t to = std::min(unread.end, from + chunkBytes);
    size_t start = from;
    if (k > 0) {
        size_t lineFeed = nextLineFeed(unread.bytes, unread.marks, from - 1, unread.end);
        start = lineFeed == unread.end ? unread.end : lineFeed + 1;
    }
    run.first = static_cast<uint32_t>(start);
    uint32_t lines = 0;
    uint32_t stored = 0;
    uint32_t formatRefused = 0;
    bool complete = false;
    for (;;) {
        if (start >= to && start < unread.end) {
            complete = true;
            break;
        }
        CompleteLine line = completeLineAt(unread.bytes, unread.marks, start, unread.end);
        if (line.cut == unread.end) break;  // its LF is not read yet
        std::string_view text{unread.bytes + start, line.cut - start};
        char dropped[droppedRoom];
        if (!line.plain) {
            // The answer without its CRs, as the console would drop them.
            if (text.size() > droppedRoom) break;
            size_t size = 0;
            for (char c : text) {
                if (c != '\r') dropped[size++] = c;
            }
            text = {dropped, size};
        }
        BorderAnswer answer = convertBorderAnswer(text);
        run.checks[lines] = answer.check;
        if (answer.check == AnswerCheck::valid) {
            storeSegment(run.segments[stored], answer.left, answer.right);
            run.storedLine[stored++] = static_cast<uint16_t>(lines);
        } else {
            formatRefused += answer.check == AnswerCheck::badFormat;
        }
        ++lines;
        start = line.next;
    }
    run.end = static_cast<uint32_t>(start);
    run.lines = lines;
    run.stored = stored;
    run.formatRefused = formatRefused;
    run.orderRefused = lines - stored - formatRefused;
    run.complete = complete;
}

// An index's decimal digits, text[first, 12), counted up in place; the
// bytes after them let eight be copied from the first at once.
struct IndexDigits {
    char text[20];
    size_t first;
};

IndexDigits digitsOf(int32_t index)
{
    IndexDigits digits;
    std::memset(digits.text, '0', sizeof digits.text);
    size_t at = 12;
    do {
        digits.text[--at] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index > 0);
    digits.first = at;
    return digits;
}

void countUp(IndexDigits& digits)
{
    size_t at = 11;
    while (digits.text[at] == '9') digits.text[at--] = '0';
    if (at < digits.first) digits.first = at;
    ++digits.text[at];
}

// The prompt for the index, at out; where it ends. Eight digits are copied
// whatever their number, and the prompt's end written over those past it.
char* writePrompt(char* out, const IndexDigits& digits)
{
    std::memcpy(out, borderPromptStart.data(), borderPromptStart.size());
    out += borderPromptStart.size();
    std::memcpy(out, digits.text + digits.first, 8);
    out += 12 - digits.first;
    std::memcpy(out, borderPromptEnd.data(), borderPromptEnd.size());
    return out + borderPromptEnd.size();
}

char* copyText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The chunk's bytes and its records.
void finishChunk(const Finishing& job, size_t p)
{
    const ChunkFinish& finish = job.chunks[p];
    const ChunkRun& run = job.runs[finish.chunk];
    std::memcpy(static_cast<void*>(job.table + finish.firstIndex), run.segments, finish.stored * sizeof(Segment));
    char* out = job.output + finish.outputAt;
    IndexDigits digits = digitsOf(finish.firstIndex);
    for (uint32_t line = 0; line < finish.lines; ++line) {
        switch (run.checks[line]) {
        case AnswerCheck::valid:
            if (finish.fillsTable && line + 1 == finish.lines) return;
            countUp(digits);
            break;
        case AnswerCheck::badFormat: out = copyText(out, formatLine); break;
        case AnswerCheck::badOrder: out = copyText(out, orderLine); break;
        }
        out = writePrompt(out, digits);
    }
}

size_t decimalDigits(int64_t value)
{
    size_t digits = 1;
    for (int64_t power = 10; power <= value; power *= 10) ++digits;
    return digits;
}

// The second job's task: a part of the chunks, the first of which are the
// main thread's (the spread job's rule, pool.h).
size_t firstOfPart(const Finishing& job, size_t part) { return part * job.planned / job.parts; }

void finishPart(void* context, size_t part)
{
    const auto& job = *static_cast<const Finishing*>(context);
    for (size_t p = firstOfPart(job, part); p < firstOfPart(job, part + 1); ++p) finishChunk(job, p);
}

// The bytes finishChunk writes for a whole run from firstIndex on: a message
// for each refused answer and a prompt after each answer, whose index has
// one digit more from each stored answer that reaches a power of ten.
size_t runOutputSize(const ChunkRun& run, int32_t firstIndex)
{
    size_t size = run.formatRefused * formatLine.size() + run.orderRefused * orderLine.size() +
                  run.lines * borderPromptSize(decimalDigits(firstIndex));
    for (int64_t power = 10; power <= int64_t{firstIndex} + run.stored; power *= 10) {
        if (power > firstIndex) size += run.lines - run.storedLine[power - firstIndex - 1];
    }
    return size;
}

// The same for the first lines of a run, the last of which fills the table.
size_t fillingOutputSize(const ChunkRun& run, int32_t firstIndex, uint32_t lines)
{
    size_t size = 0;
    int32_t index = firstIndex;
    for (uint32_t line = 0; line + 1 < lines; ++line) {
        if (run.checks[line] == AnswerCheck::valid) ++index;
        if (run.checks[line] == AnswerCheck::badFormat) size += formatLine.size();
        if (run.checks[line] == AnswerCheck::badOrder) size += orderLine.size();
        size += borderPromptSize(decimalDigits(index));
    }
    return size;
}

// Where the line after the first lines of chunk k starts.
size_t endOfLines(const ChunkRun& run, uint32_t lines)
{
    const UnreadInput& unread = conversion.unread;
    size_t at = run.first;
    for (uint32_t line = 0; line < lines; ++line) at = completeLineAt(unread.bytes, unread.marks, at, unread.end).next;
    return at;
}

// Opens a round's first job on the bytes at hand: posted to the helpers when
// it has chunks for more than the main thread's first look, otherwise
// converted here.
void openRound(const UnreadInput& unread)
{
    conversion.unread = unread;
    round.chunks = (unread.end - unread.start + chunkBytes - 1) / chunkBytes;
    round.next = 0;
    round.job = round.chunks > 1 ? Round::Job::posted : Round::Job::here;
    if (round.job == Round::Job::posted) aheadPool.post({convertChunk, &conversion, round.chunks, false});
}

void closeRound()
{
    if (round.job == Round::Job::posted) aheadPool.settle();
    round.job = Round::Job::none;
}

// Waits for a task that a helper is at; meanwhile the main thread takes the
// tasks after it that no one has, with which it would otherwise wait later.
TaskOutcome awaitTask(size_t task, size_t tasks)
{
    TaskOutcome outcome = aheadPool.take(task);
    while (outcome == TaskOutcome::atHelper) {
        if (round.next < tasks) aheadPool.take(round.next++);
        outcome = aheadPool.take(task);
    }
    return outcome;
}

const ChunkRun& convertedRun(size_t k)
{
    if (round.job == Round::Job::here) {
        convertChunk(&conversion, k);
    } else {
        round.next = std::max(round.next, k + 1);
        awaitTask(k, round.chunks);
    }
    return conversion.runs[k];
}

void giveBackMemory()
{
    closeRound();
    round.finishes = false;
    std::free(conversion.runs);
    conversion.runs = nullptr;
    std::free(finishing.output);
    finishing.output = nullptr;
}

// Spare memory given back: the rounds' and the helpers' stacks.
void giveBackHelpers()
{
    giveBackMemory();
    stopPool();
}

// Runs the round's second job over its chunks.
void finishChunks(size_t planned)
{
    finishing.runs = conversion.runs;
    finishing.planned = planned;
    finishing.parts = std::min(planned, static_cast<size_t>(round.helpers) + 1);
    if (finishing.parts == 1) {
        finishPart(&finishing, 0);
        return;
    }
    aheadPool.post({finishPart, &finishing, finishing.parts, true});
    round.next = 0;
    for (size_t part = 0; part < finishing.parts; ++part) {
        round.next = std::max(round.next, part + 1);
        awaitTask(part, finishing.parts);
    }
    aheadPool.settle();
}

}  // namespace

void startAhead(Segment* table, int32_t count)
{

    round = {};
    round.count = count;
    finishing.table = table;
    int processors = usableProcessors();
    if (processors < 2) return;
    startTablePages(table, count);
    if (!consoleSystem.isTerminal(inputStream) && !consoleSystem.isTerminal(outputStream)) {
        conversion.runs = static_cast<ChunkRun*>(std::malloc(chunkCount * sizeof(ChunkRun)));
        finishing.output = static_cast<char*>(std::malloc(roundOutput));
        if (conversion.runs != nullptr && finishing.output != nullptr) {
            round.helpers = startPool(std::min(maxPoolHelpers, processors - 1));
        }
        round.finishes = round.helpers > 0;
        if (!round.finishes) giveBackMemory();
    }
    holdSpareMemory(giveBackHelpers);
}

bool finishAhead(int32_t& stored)
{
    if (!round.finishes || !nextAnswerAtStart()) return false;
    allowTablePages(stored);
    UnreadInput unread = unreadInput();
    if (round.job == Round::Job::none || conversion.unread.start != unread.start ||
        conversion.unread.end != unread.end) {
        closeRound();
        if (completeLineAt(unread.bytes, unread.marks, unread.start, unread.end).cut == unread.end) return false;
        openRound(unread);
    }
    // The chunks in order while each run joins the next: each chunk's first
    // index and place in the output follow from the runs before it.
    size_t position = unread.start;
    int32_t index = stored;
    size_t outputSize = 0;
    size_t planned = 0;
    for (size_t k = 0; k < round.chunks; ++k) {
        const ChunkRun& run = convertedRun(k);
        if (run.first != position) break;
        if (run.lines == 0) {
            if (!run.complete) break;
            position = run.end;  // a chunk that a long line crosses
            continue;
        }
        ChunkFinish finish{static_cast<uint32_t>(k), index, run.lines, run.stored, false, outputSize};
        size_t size;
        size_t end = run.end;
        if (run.stored >= static_cast<uint32_t>(round.count - index)) {
            finish.stored = static_cast<uint32_t>(round.count - index);
            finish.lines = run.storedLine[finish.stored - 1] + 1u;
            finish.fillsTable = true;
            size = fillingOutputSize(run, index, finish.lines);
            end = endOfLines(run, finish.lines);
        } else {
            size = runOutputSize(run, index);
        }
        if (outputSize + size > roundOutput) break;
        outputSize += size;
        finishing.chunks[planned++] = finish;
        index += static_cast<int32_t>(finish.stored);
        position = end;
        if (finish.fillsTable || !run.complete) break;
    }
    closeRound();
    if (planned == 0) return false;
    finishChunks(planned);
    writeBlock({finishing.output, outputSize});
    takeAnswersTo(position);
    stored = index;
    return true;
}

BorderAnswer readBorderAnswer(int32_t stored)
{
    allowTablePages(stored);
    std::string_view answer;
    if (!takeAnswerAtHand(answer)) {
        // The helpers leave the bytes read before a read may move them, and
        // get the new ones after it.
        closeRound();
        answer = readAnswer();
        if (round.finishes) {
            UnreadInput unread = unreadInput();
            if (unread.end - unread.start > chunkBytes) openRound(unread);
        }
    }
    return convertBorderAnswer(answer);
}

void stopAhead()
{
    holdSpareMemory(nullptr);
    stopTablePages();
    giveBackMemory();
}
