// Holds the test to fewer processors, as taskset or a Windows affinity mask
// would hold the program: on Linux the calling thread (the main thread, the
// one that counts them), on Windows the process. The processors it had come
// back when the hold ends.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

class ProcessorHold {
public:
    ProcessorHold()
    {
#if defined(_WIN32)
        DWORD_PTR system = 0;
        saved_ = GetProcessAffinityMask(GetCurrentProcess(), &mask_, &system) != 0 && mask_ != 0;
#elif defined(__linux__)
        CPU_ZERO(&mask_);
        saved_ = sched_getaffinity(0, sizeof mask_, &mask_) == 0;
#endif
    }
    ProcessorHold(const ProcessorHold&) = delete;
    ProcessorHold& operator=(const ProcessorHold&) = delete;
    ~ProcessorHold()
    {
        if (!saved_) return;
#if defined(_WIN32)
        SetProcessAffinityMask(GetCurrentProcess(), mask_);
#elif defined(__linux__)
        sched_setaffinity(0, sizeof mask_, &mask_);
#endif
    }

    // How many processors the test had.
    int had() const
    {
        if (!saved_) return 0;
#if defined(_WIN32)
        return __builtin_popcountll(mask_);
#elif defined(__linux__)
        return CPU_COUNT(&mask_);
#else
        return 0;
#endif
    }

    // Holds the test to the first count of the processors it had; false, and
    // why, when it cannot.
    bool holdTo(int count, std::string& why)
    {
        if (count > had()) {
            why = "the test may use " + std::to_string(had()) + " processors, not " + std::to_string(count);
            return false;
        }
#if defined(_WIN32)
        DWORD_PTR held = 0;
        DWORD_PTR left = mask_;
        for (int k = 0; k < count; ++k) {
            held |= left & (~left + 1);
            left &= left - 1;
        }
        DWORD_PTR now = 0;
        DWORD_PTR system = 0;
        if (!SetProcessAffinityMask(GetCurrentProcess(), held) ||
            !GetProcessAffinityMask(GetCurrentProcess(), &now, &system) || now != held) {
            why = "the system does not hold the process to the affinity mask set (wine may not)";
            return false;
        }
        return true;
#elif defined(__linux__)
        cpu_set_t held;
        CPU_ZERO(&held);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &mask_)) {
                CPU_SET(cpu, &held);
                ++taken;
            }
        }
        if (sched_setaffinity(0, sizeof held, &held) != 0) {
            why = "sched_setaffinity refused the set";
            return false;
        }
        return true;
#else
        why = "no affinity on this system";
        return false;
#endif
    }

private:
    bool saved_ = false;
#if defined(_WIN32)
    DWORD_PTR mask_ = 0;
#elif defined(__linux__)
    cpu_set_t mask_;
#endif
};
