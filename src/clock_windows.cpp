#include <windows.h>

#include "clock.h"

bool readSeedClock(uint32_t& reading)
{
    // The performance counter, or the millisecond tick when it fails (it
    // cannot on systems since Windows XP, which is why the tick is enough).
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter)) {
        reading = static_cast<uint32_t>(counter.QuadPart);
    } else {
        reading = static_cast<uint32_t>(GetTickCount64());
    }
    return true;
}
