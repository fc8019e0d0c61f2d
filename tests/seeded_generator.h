// The program's generator seeded with a state of the test's choosing,
// through the clock the seed is read from (clock.h), and held to the draws
// of a state.
#pragma once

#include <cstdint>

#include "analysis.h"
#include "clock.h"
#include "random_draw.h"

inline uint32_t seedReading = 0;

// seedRandom with the clock reading state.
inline void seedGenerator(uint32_t state)
{
    seedReading = state;
    clockSystem = ClockSystem{[](uint32_t& reading) {
        reading = seedReading;
        return true;
    }};
    seedRandom();
    clockSystem = osClockSystem;
}

// Whether the program's generator gives the draws that state gives next, so
// that it made the same draws as a run from state's start: it takes four.
inline bool generatorAt(uint32_t state)
{
    for (int k = 0; k < 4; ++k) {
        if (randomBelow(1 << 30) != drawBelow(state, 1 << 30)) return false;
    }
    return true;
}
