// The table make_real_cases.py writes: decimal texts with the bits of their
// correctly rounded values, computed with exact rationals. Its path is in
// the environment variable REAL_CASES.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct TableCase {
    std::string text;
    bool overflow;
    uint16_t signExponent;  // when not overflow
    uint64_t significand;
};

// The cases in the table's order; none when REAL_CASES is unset or unreadable.
inline std::vector<TableCase> readRealCases()
{
    std::vector<TableCase> cases;
    const char* path = std::getenv("REAL_CASES");
    std::ifstream file(path != nullptr ? path : "");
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
