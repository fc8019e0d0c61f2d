// The seed's clock on POSIX systems: the raw monotonic clock in nanoseconds,
// the coarse one in milliseconds where the raw one is refused.
#include <time.h>

#include "clock.h"

namespace {

bool osReadSeedClock(uint32_t& reading)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) == 0) {
        reading = static_cast<uint32_t>(now.tv_sec * 1'000'000'000 + now.tv_nsec);
        return true;
    }
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
        reading = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
        return true;
    }
    return false;
}

}  // namespace

constinit const ClockSystem osClockSystem{osReadSeedClock};
ClockSystem clockSystem = osClockSystem;
