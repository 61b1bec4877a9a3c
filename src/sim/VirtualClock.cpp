/*
 * Supplies milliseconds either from an atomic counter that sleeps advance or from the steady clock
 * since construction.
 */
#include "sim/VirtualClock.h"

#include <thread>

VirtualClock::VirtualClock(bool fast) : fast_(fast), start_(std::chrono::steady_clock::now()) {}

std::int64_t VirtualClock::NowMs()
{
    if (fast_) {
        return virtualNow_.load();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - start_).count();
}

void VirtualClock::SleepMs(int milliseconds)
{
    // Without this, a negative value would move virtual time backwards in fast mode, since the
    // counter simply adds it.
    if (milliseconds <= 0) {
        return;
    }
    if (fast_) {
        virtualNow_ += milliseconds;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void VirtualClock::SleepUntil(std::int64_t timeMs)
{
    const std::int64_t now = NowMs();
    if (timeMs > now) {
        SleepMs(static_cast<int>(timeMs - now));
    }
}
