// The seed's clock on Windows: the performance counter, or the tick count
// where the counter is refused.
#include <windows.h>

#include "clock.h"

namespace {

bool osReadSeedClock(uint32_t& reading)
{
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter)) {
        reading = static_cast<uint32_t>(counter.QuadPart);
    } else {
        reading = static_cast<uint32_t>(GetTickCount64());
    }
    return true;
}

}  // namespace

constinit const ClockSystem osClockSystem{osReadSeedClock};
ClockSystem clockSystem = osClockSystem;
