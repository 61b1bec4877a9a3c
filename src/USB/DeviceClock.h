#pragma once

#include <cstdint>

// Time as drivers and the bus see it. The simulated bus runs on a virtual clock, so a whole
// session can run in tests without really sleeping. Implementations are thread-safe.
class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual std::int64_t NowMs() = 0;
    // Plain sleep of the calling thread (no window messages handled).
    virtual void SleepMs(int milliseconds) = 0;
};
