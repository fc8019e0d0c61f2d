// The whole dialogue on arbitrary bytes, read through the console in chunks of
// varying size. It must end; everything it writes must be the program's own
// texts, with nothing on standard error; and when it completes, every stored
// segment has left < right and the verdict agrees with a brute-force union of
// the stored segments. The pivots are drawn from a fixed state.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../tests/extended_oracle.h"
#include "../tests/fake_console.h"
#include "../tests/seeded_generator.h"
#include "analysis.h"
#include "dialogue.h"

namespace {

// True when text starts with part, which is then taken off it.
bool take(std::string_view& text, std::string_view part)
{
    if (!text.starts_with(part)) return false;
    text.remove_prefix(part.size());
    return true;
}

// The output is any sequence of the program's texts, then at most one error
// line (100, 201 or 203) at the very end. No text is a prefix of another, so
// one pass that takes the one text that fits, with no backtracking, decides
// it; a loop, not a regular expression, so that a long dialogue cannot
// overflow the stack.
bool onlyOwnTexts(std::string_view output)
{
    static constexpr std::string_view fixedTexts[] = {
        "The program determines if the join of the segments is a segment\r\n",
        "Input the number of lines -> ",
        "Invalid number format!\r\n",
        "The number should be positive!\r\n",
        "The right border should be more than the left!\r\n",
    };
    while (!output.empty()) {
        if (std::any_of(std::begin(fixedTexts), std::end(fixedTexts),
                        [&](std::string_view text) { return take(output, text); }))
            continue;
        if (take(output, "Input left and right borders of the segment #")) {
            // The index: 0, or digits without a leading zero.
            size_t digits = 0;
            while (digits < output.size() && output[digits] >= '0' && output[digits] <= '9') ++digits;
            if (digits == 0 || (digits > 1 && output[0] == '0')) return false;
            output.remove_prefix(digits);
            if (!take(output, " divided with a space -> ")) return false;
            continue;
        }
        if (!take(output, "Runtime error ")) return false;
        if (!take(output, "100") && !take(output, "201") && !take(output, "203")) return false;
        if (!take(output, " at 0000000") || output.size() != 3) return false;
        char place = output[0];
        return ((place >= '0' && place <= '9') || (place >= 'A' && place <= 'F')) && output.substr(1) == "\r\n";
    }
    return true;
}

bool unionIsOne(std::vector<std::pair<Extended, Extended>> segments)
{
    std::sort(segments.begin(), segments.end());
    Extended reach = segments[0].second;
    for (auto [left, right] : segments) {
        if (left > reach) return false;
        reach = std::max(reach, right);
    }
    return true;
}

constexpr uint32_t dialogueSeed = 0x5EED2026u;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FakeConsole system;
    system.chunkSizes = {size_t{1} + data[0] % 7, size_t{1} + data[0] / 7};
    system.input.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    installFake(system);
    bool completed = false;
    try {
        // A fixed start for the pivot draws, not the clock, so that a crash
        // that depends on them replays from its input.
        seedGenerator(dialogueSeed);
        readSegments();
        completed = true;
    } catch (const ProcessEnd& end) {
        if (end.code != 100 && end.code != 201 && end.code != 203) std::abort();
    }
    if (!onlyOwnTexts(system.output)) std::abort();
    if (!system.errors.empty()) std::abort();  // standard output never fails here
    if (completed) {
        std::vector<std::pair<Extended, Extended>> stored;
        for (int32_t k = 0; k < segmentCount; ++k) {
            Extended left = valueOf(segmentTable[k].left);
            Extended right = valueOf(segmentTable[k].right);
            if (!(left < right)) std::abort();
            stored.emplace_back(left, right);
        }
        sortSegments(segmentTable, 0, segmentCount - 1);
        for (int32_t k = 1; k < segmentCount; ++k) {
            if (valueOf(segmentTable[k].left) < valueOf(segmentTable[k - 1].left)) std::abort();
        }
        if (checkUnion(segmentTable, segmentCount) != unionIsOne(stored)) std::abort();
    }
    removeFake();
    return 0;
}
