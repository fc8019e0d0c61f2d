// Runs of one byte written in four bytes, so that inputs under the fuzzers'
// size limit can stand for texts of tens of thousands of bytes: the texts
// past the conversion's 12,000 kept digits, and midpoints of thousands of
// digits followed by long runs of zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_runs {

inline constexpr uint8_t escape = 0xFF;

// The bytes as they are, but that escape, count (two bytes, little-endian)
// and a byte stand for count copies of that byte. Runs are cut so that the
// whole stays within limit bytes; an escape without its three bytes is
// dropped.
inline std::string expandRuns(const uint8_t* data, size_t size, size_t limit)
{
    std::string text;
    for (size_t at = 0; at < size && text.size() < limit; ++at) {
        if (data[at] != escape) {
            text += static_cast<char>(data[at]);
            continue;
        }
        if (size - at < 4) break;
        size_t count = size_t{data[at + 1]} | size_t{data[at + 2]} << 8;
        if (count > limit - text.size()) count = limit - text.size();
        text.append(count, static_cast<char>(data[at + 3]));
        at += 3;
    }
    return text;
}

}  // namespace fuzz_runs
