#pragma once

#include <cstdint>
#include <optional>

#include "USB/framework/BusStatus.h"
#include "USB/framework/DeviceClock.h"

// Opening a board that has only just appeared can fail for a moment: udev creates the node
// first and grants the logged-in user access a little later. An open that fails for lack of
// permission, or because the node is not there yet, is therefore tried again every 100 ms until
// the board has been known for two seconds. Boards known for longer are tried once.
class SettleRetry {
public:
    static constexpr int kSettleMs = 2000;
    static constexpr int kStepMs = 100;

    explicit SettleRetry(DeviceClock& clock) : clock_(clock) {}

    // `ageMs`: how long the system has known the device (0 while it is still being set up);
    // nothing when it does not know it, which means no retry.
    template <class Attempt>
    auto Run(std::optional<std::int64_t> ageMs, Attempt attempt) -> decltype(attempt())
    {
        auto result = attempt();
        if (!ageMs) {
            return result;
        }
        const std::int64_t deadline = clock_.NowMs() + (kSettleMs - *ageMs);
        while (!result && IsWorthRetrying(result.status) && clock_.NowMs() < deadline) {
            clock_.SleepMs(kStepMs);
            result = attempt();
        }
        return result;
    }

    // Permission not granted yet, or node not created yet.
    static bool IsWorthRetrying(OpenStatus status);

private:
    DeviceClock& clock_;
};
