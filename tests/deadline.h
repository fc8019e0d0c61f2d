// Deadlines for the tests' waits: a wait that runs out fails its test with a
// message in seconds, instead of spinning until CTest's limit. A Watchdog
// covers a whole test body, for the waits inside the program (a settle, a
// join) that a test cannot give a deadline of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Far above what any wait here takes on a loaded machine or under an
// emulator or a sanitizer, and below the watchdog's limit.
inline constexpr std::chrono::seconds waitDeadline{10};

// Calls done() until it holds, or the deadline passes; whether it held.
template <class Done>
bool waitUntil(Done done, std::chrono::steady_clock::duration limit = waitDeadline)
{
    auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

#if defined(SEGMENTS_SLOW_TESTS)
inline constexpr std::chrono::seconds watchdogLimit{120};
#else
inline constexpr std::chrono::seconds watchdogLimit{30};
#endif

// Ends the whole test program with a message when the test it guards has
// not finished within the limit: 30 seconds (the longest test takes some 7
// under ThreadSanitizer), four times that under an emulator or a sanitizer.
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = watchdogLimit)
        : what_(std::move(what)), thread_([this, limit] { watch(limit); })
    {
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, limit, [this] { return done_; })) return;
        std::fprintf(stderr, "%s: not finished after %lld s (a wait that never ends)\n", what_.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::string what_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};
