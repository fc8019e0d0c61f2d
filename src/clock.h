// The clock the random seed is read from, as each operating system gives it.
#pragma once

#include <cstdint>

// A reading of the finest clock there is, or of a coarser one when that
// fails, folded to 32 bits; false when no clock can be read.
bool readSeedClock(uint32_t& reading);
