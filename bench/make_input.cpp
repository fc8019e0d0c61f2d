// Writes a whole dialogue for the program: a count, then N border lines in
// random order (fixed seed), with decimal texts such as "-4821.375 -4819.902".
//
//   make_input N chain|gap|nested|roundtrip|scientific [seed]
//
// chain: overlapping neighbours, one segment in all. gap: the same with one
// gap near the right end, so the sweep runs almost the whole table before it
// stops. nested: one long segment holds all the others. roundtrip and
// scientific: the chain with its borders written with 21 digits or as
// "-4.82190200e-22" (see border_text.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "border_text.h"

namespace {

struct Milli {
    int64_t left;
    int64_t right;
};

void putBorder(std::string& out, int64_t milli, BorderStyle style)
{
    char text[64];
    int length = writeBorder(text, sizeof text, milli, style);
    out.append(text, static_cast<size_t>(length));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_input N chain|gap|nested|roundtrip|scientific [seed]\n");
        return 2;
    }
    int64_t count = std::strtoll(argv[1], nullptr, 10);
    std::string_view layout = argv[2];
    std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261222);
    BorderStyle style = BorderStyle::decimal;
    if (borderStyleOf(layout, style)) layout = "chain";
    if (count < 1 || (layout != "chain" && layout != "gap" && layout != "nested")) return 2;

    std::vector<Milli> segments(static_cast<size_t>(count));
    int64_t origin = -count * 500;
    for (int64_t k = 0; k < count; ++k) {
        int64_t start = origin + k * 1000;
        segments[static_cast<size_t>(k)] = {start - static_cast<int64_t>(random() % 300),
                                            start + 1000 + static_cast<int64_t>(random() % 300)};
    }
    if (layout == "gap" && count > 1) {
        int64_t at = count - 1 - count / 100;
        for (int64_t k = at; k < count; ++k) {
            segments[static_cast<size_t>(k)].left += 5000;
            segments[static_cast<size_t>(k)].right += 5000;
        }
    } else if (layout == "nested") {
        segments[0] = {origin - 1000, origin + count * 1000 + 2000};
        for (int64_t k = 1; k < count; ++k)
            segments[static_cast<size_t>(k)].right =
                segments[static_cast<size_t>(k)].left + 1 + static_cast<int64_t>(random() % 500);
    }
    std::shuffle(segments.begin(), segments.end(), random);

    std::string out = std::to_string(count) + "\n";
    out.reserve(size_t{1} << 22);
    for (const Milli& segment : segments) {
        putBorder(out, segment.left, style);
        out += ' ';
        putBorder(out, segment.right, style);
        out += '\n';
        if (out.size() > (size_t{1} << 22) - 64) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
