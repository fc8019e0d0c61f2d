#include "dialogue.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "border_order.h"
#include "console.h"
#include "number_text.h"
#include "segments.h"

namespace {

constexpr std::string_view headerLine = "The program determines if the join of the segments is a segment";
constexpr std::string_view countPrompt = "Input the number of lines -> ";
constexpr std::string_view borderPromptStart = "Input left and right borders of the segment #";
constexpr std::string_view borderPromptEnd = " divided with a space -> ";
constexpr std::string_view formatMessage = "Invalid number format!";
constexpr std::string_view positiveMessage = "The number should be positive!";
constexpr std::string_view orderMessage = "The right border should be more than the left!";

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

void writeBorderPrompt(int32_t index)
{
    // Put together in the output buffer itself: this runs once per answer.
    constexpr size_t indexDigits = 11;
    char* at = outputSpace(borderPromptStart.size() + indexDigits + borderPromptEnd.size());
    at = std::copy(borderPromptStart.begin(), borderPromptStart.end(), at);
    at = std::to_chars(at, at + indexDigits, index).ptr;
    at = std::copy(borderPromptEnd.begin(), borderPromptEnd.end(), at);
    keepOutput(at);
    flushConsole();
}

BorderTexts splitBorders(std::string_view answer)
{
    size_t blank = answer.find(' ');
    if (blank == std::string_view::npos) return {{}, answer};
    return {answer.substr(0, blank), answer.substr(blank)};
}

void readSegments()
{
    writeLine(headerLine);
    sizeSegments(readCount());
    for (int32_t index = 0; index < segmentCount;) {
        writeBorderPrompt(index);
        BorderTexts texts = splitBorders(readAnswer());
        ParsedReal left = parseReal(texts.left);
        ParsedReal right = left.ok ? parseReal(texts.right) : ParsedReal{{}, false};
        if (!left.ok || !right.ok) {
            writeLine(formatMessage);
        } else if (!borderLess(left.value, right.value)) {
            writeLine(orderMessage);
        } else {
            storeSegment(segmentTable[index++], left.value, right.value);
        }
    }
}
