// The table make_real_cases.py writes: decimal texts with the bits of their
// correctly rounded values, computed with exact rationals. The build writes
// it beside the unit tests and compiles its path in, so that the binary
// finds it when started by hand as well as under ctest (and under qemu or
// wine, which both open this machine's absolute paths); the environment
// variable REAL_CASES names another table.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef SEGMENTS_REAL_CASES
#error "the build defines SEGMENTS_REAL_CASES, the path of the table it writes"
#endif

struct TableCase {
    std::string text;
    bool overflow;
    uint16_t signExponent;  // when not overflow
    uint64_t significand;
};

inline std::string realCasesPath()
{
    const char* path = std::getenv("REAL_CASES");
    return path != nullptr && *path != '\0' ? path : SEGMENTS_REAL_CASES;
}

// The cases in the table's order; none when the table is missing or
// unreadable, which the tests that use it report with its path.
inline std::vector<TableCase> readRealCases()
{
    std::vector<TableCase> cases;
    std::ifstream file(realCasesPath());
    std::string first;
    while (file >> first) {
        TableCase c{"", first == "overflow", 0, 0};
        if (!c.overflow) {
            std::string significand;
            file >> significand;
            c.signExponent = static_cast<uint16_t>(std::stoul(first, nullptr, 16));
            c.significand = std::stoull(significand, nullptr, 16);
        }
        file >> c.text;
        cases.push_back(std::move(c));
    }
    return cases;
}
