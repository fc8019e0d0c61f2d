// The whole dialogue on arbitrary bytes, read through the console in chunks of
// varying size. It must end; everything it writes must be the program's own
// texts, with nothing on standard error; and when it completes, every stored
// segment has left < right and the verdict agrees with a brute-force union of
// the stored segments.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../tests/extended_oracle.h"
#include "../tests/fake_console.h"
#include "analysis.h"
#include "dialogue.h"

namespace {

bool onlyOwnTexts(const std::string& output)
{
    static const std::regex texts(
        "(The program determines if the join of the segments is a segment\r\n"
        "|Input the number of lines -> "
        "|Input left and right borders of the segment #(0|[1-9][0-9]*) divided with a space -> "
        "|Invalid number format!\r\n|The number should be positive!\r\n"
        "|The right border should be more than the left!\r\n)*"
        "(Runtime error (100|201|203) at 0000000[0-9A-F]\r\n)?");
    return std::regex_match(output, texts);
}

bool unionIsOne(std::vector<std::pair<long double, long double>> segments)
{
    std::sort(segments.begin(), segments.end());
    long double reach = segments[0].second;
    for (auto [left, right] : segments) {
        if (left > reach) return false;
        reach = std::max(reach, right);
    }
    return true;
}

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
        seedRandom();
        readSegments();
        completed = true;
    } catch (const ProcessEnd& end) {
        if (end.code != 100 && end.code != 201 && end.code != 203) std::abort();
    }
    if (!onlyOwnTexts(system.output)) std::abort();
    if (!system.errors.empty()) std::abort();  // standard output never fails here
    if (completed) {
        std::vector<std::pair<long double, long double>> stored;
        for (int32_t k = 0; k < segmentCount; ++k) {
            long double left = valueOf(segmentTable[k].left);
            long double right = valueOf(segmentTable[k].right);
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
