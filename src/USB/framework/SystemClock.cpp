/*
 * Supplies monotonic milliseconds and blocking sleeps; the starting point of the count is
 * unspecified, so only differences mean anything.
 */
#include "USB/framework/SystemClock.h"

#include <chrono>
#include <thread>

std::int64_t SystemClock::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(int milliseconds)
{
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
