/*
 * Blocks callers on a condition variable until a condition, deadline or Wake ends the wait; Wake's
 * counter, compared with its value at entry, tells a real wake from a spurious one.
 */
#include "USB/framework/DeviceClock.h"

#include <algorithm>
#include <chrono>

void DeviceClock::WaitUntil(std::int64_t deadlineMs, const std::function<bool()>& ready)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t wakes = wakes_;
    for (;;) {
        if ((ready && ready()) || wakes_ != wakes) {
            return;
        }
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0) {
            return;
        }
        // Capping each wait at 1000 ms rechecks `ready` even if no Wake follows its change: 2500
        // ms left becomes waits of about 1000, 1000 and 500.
        changed_.wait_for(lock, std::chrono::milliseconds(std::min<std::int64_t>(left, 1000)));
    }
}

void DeviceClock::Wake()
{
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    changed_.notify_all();
}
