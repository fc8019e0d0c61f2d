// The dialogue: the header, the count loop and the border loop, with the
// prompts and messages written as they come, the answers at hand finished
// ahead a chunk at a time where helpers run (ahead.h).
#include "dialogue.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "ahead.h"
#include "border_answer.h"
#include "byte_order.h"
#include "console.h"
#include "dialogue_text.h"
#include "number_text.h"
#include "segments.h"

namespace {

int32_t readCount()
{
    for (;;) {
        writeText(countPrompt);
        flushConsole();
        ParsedInteger count = parseInteger(readAnswer());
        if (!count.ok) {
            writeLine(formatMessage);
        } else if (count.value <= 0) {
            writeLine(positiveMessage);
        } else {
            return count.value;
        }
    }
}

}  // namespace

namespace {

// The fixed parts of the border prompt padded to whole 16-byte words, for
// copies of constant size; the bytes past a part are written over by what
// follows it or not kept.
template <size_t size>
constexpr std::array<char, size> padded(std::string_view text)
{
    std::array<char, size> words{};
    std::copy(text.begin(), text.end(), words.begin());
    return words;
}
constexpr auto promptHead = padded<(borderPromptStart.size() + 15) / 16 * 16>(borderPromptStart);
constexpr auto promptTail = padded<(borderPromptEnd.size() + 15) / 16 * 16>(borderPromptEnd);
constexpr size_t indexAt = borderPromptStart.size();
constexpr size_t indexRoom = 11;  // "-2147483648"
constexpr size_t promptRoom = std::max(promptHead.size(), indexAt + indexRoom + promptTail.size());

// The index of the last prompt while it has at most eight digits: its text in
// memory order (the first digit at the lowest address, as storeLittle64
// writes a word) in the low bytes of a word, and its digit values (0 to 9),
// one a byte with the last digit in the lowest, so that the next index is one
// addition with the carries of decimal counting.
struct PromptIndex {
    int64_t index = -1;  // none yet
    uint64_t text = 0;
    uint64_t digits = 0;
    uint64_t lastDigit = 0;  // 1 in the byte of text that holds the last digit
    size_t length = 0;       // of the text
};
PromptIndex promptIndex;

constexpr int64_t wordIndexLimit = 100'000'000;  // the first index with nine digits
constexpr uint64_t byteOnes = 0x0101010101010101;

void holdDigits(int64_t index, uint64_t digits)
{
    size_t length = digits == 0 ? 1 : static_cast<size_t>(71 - std::countl_zero(digits)) / 8;
    uint64_t text = byte_order::swapped64(digits | byteOnes * '0') >> 8 * (8 - length);
    promptIndex = {index, text, digits, uint64_t{1} << 8 * (length - 1), length};
}

void holdIndex(int32_t index)
{
    uint64_t digits = 0;
    for (int32_t rest = index, at = 0; rest > 0; rest /= 10, at += 8) {
        digits |= static_cast<uint64_t>(rest % 10) << at;
    }
    holdDigits(index, digits);
}

// The next index in place; false when it would need a ninth digit. Mostly the
// last digit alone goes up, or it turns from nine to zero and the tens go up.
// Otherwise each byte is raised by 0xF6, so that a
// nine is 0xFF and the added one carries through the run of nines, which
// wraps to zero, into the first digit below nine (a leading zero when the
// index gains a digit); bytes that did not wrap then lose the 0xF6 again.
bool countUpIndex()
{
    if ((promptIndex.digits & 0xFF) != 9) {
        ++promptIndex.index;
        ++promptIndex.digits;
        promptIndex.text += promptIndex.lastDigit;
        return true;
    }
    if ((promptIndex.digits & 0xFF00) != 0x900 && promptIndex.length > 1) {
        ++promptIndex.index;
        promptIndex.digits += 0x100 - 9;
        promptIndex.text += (promptIndex.lastDigit >> 8) - 9 * promptIndex.lastDigit;
        return true;
    }
    uint64_t raised = promptIndex.digits + byteOnes * 0xF6 + 1;
    if (raised < promptIndex.digits) return false;
    holdDigits(promptIndex.index + 1, raised - ((raised >> 7) & byteOnes) * 0xF6);
    return true;
}

}  // namespace

void writeBorderPrompt(int32_t index)
{
    // This runs once per answer, mostly for the index after the last one or,
    // after a refused answer, the same one again: the index text is kept and
    // counted up rather than formatted anew.
    char* at = outputSpace(promptRoom);
    std::memcpy(at, promptHead.data(), promptHead.size());
    bool held = index == promptIndex.index ||
                (index == promptIndex.index + 1 && promptIndex.index >= 0 && countUpIndex()) ||
                (index >= 0 && index < wordIndexLimit && (holdIndex(index), true));
    char* end;
    if (held) {
        byte_order::storeLittle64(at + indexAt, promptIndex.text);
        end = at + indexAt + promptIndex.length;
    } else {
        end = std::to_chars(at + indexAt, at + indexAt + indexRoom, index).ptr;
    }
    std::memcpy(end, promptTail.data(), promptTail.size());
    keepOutput(end + borderPromptEnd.size());
    flushConsole();
}

namespace {

// Stops the helper threads when the dialogue is left, also when a test's
// stand-in for the process's exit unwinds through it; a real exit ends them
// with the process.
struct AheadStop {
    AheadStop() = default;
    AheadStop(const AheadStop&) = delete;
    AheadStop& operator=(const AheadStop&) = delete;
    ~AheadStop() { stopAhead(); }
};

}  // namespace

void readSegments()
{
    writeLine(headerLine);
    sizeSegments(readCount());
    AheadStop stop;
    startAhead(segmentTable, segmentCount);
    int32_t index = 0;
    writeBorderPrompt(index);
    while (index < segmentCount) {
        // Answers at hand go a chunk at a time, with what follows each of
        // them written and stored as below.
        if (finishAhead(index)) continue;
        const BorderAnswer answer = readBorderAnswer(index);
        switch (answer.check) {
        case AnswerCheck::valid: storeSegment(segmentTable[index++], answer.left, answer.right); break;
        case AnswerCheck::badFormat: writeLine(formatMessage); break;
        case AnswerCheck::badOrder: writeLine(orderMessage); break;
        }
        if (index < segmentCount) writeBorderPrompt(index);
    }
}
