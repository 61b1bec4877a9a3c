#pragma once

#include <atomic>
#include <chrono>

#include "USB/DeviceClock.h"

// The simulated bus's clock. Fast: time is virtual, a sleep only moves it on (tests and
// --sim-fast). Otherwise it follows real time from construction, so a simulated session looks
// like a real one.
class VirtualClock : public DeviceClock {
public:
    explicit VirtualClock(bool fast);

    std::int64_t NowMs() override;
    void SleepMs(int milliseconds) override;
    // Sleeps until `timeMs` (nothing when it has passed).
    void SleepUntil(std::int64_t timeMs);
    bool IsFast() const { return fast_; }

private:
    const bool fast_;
    std::atomic<std::int64_t> virtualNow_{0};
    const std::chrono::steady_clock::time_point start_;
};
