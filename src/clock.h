// The clock the random seed is read from, as each operating system gives it,
// in a table that tests replace to seed the generator with a state of their
// choosing.
#pragma once

#include <cstdint>

struct ClockSystem {
    // A reading of the finest clock there is, or of a coarser one when that
    // fails, folded to 32 bits; false when no clock can be read.
    bool (*readSeedClock)(uint32_t& reading);
};

// The real clock; tests may replace it.
extern ClockSystem clockSystem;
extern const ClockSystem osClockSystem;
