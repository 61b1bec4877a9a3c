#pragma once

#include "USB/framework/DeviceClock.h"

// The real monotonic clock.
class SystemClock : public DeviceClock {
public:
    std::int64_t NowMs() override;
    void SleepMs(int milliseconds) override;
};
