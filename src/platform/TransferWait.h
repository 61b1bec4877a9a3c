#pragma once

#include <cstdint>
#include <functional>

// Waits for one submitted USB transfer: handles events until it completes, cancels it when its
// time-out (and a grace after it) has passed or event handling fails, and gives it up when it has
// still not come back a while after the cancel, instead of waiting for it for ever.
class TransferWait {
public:
    // libusb ends a transfer itself when its time-out passes; should that not happen, the
    // transfer is cancelled this long after it.
    static constexpr int kCancelGraceMs = 500;
    // A cancelled transfer normally comes back at once; one that is still out this long after
    // the cancel is given up.
    static constexpr int kCancelWaitMs = 1000;

    struct Steps {
        // Handles events for a short slice; false when event handling failed.
        std::function<bool()> pump;
        std::function<void()> cancel;
        std::function<std::int64_t()> nowMs;
    };

    enum class Outcome { Completed, GivenUp };

    // `done` is set (by the transfer's callback, inside `pump`) once the transfer has come back.
    static Outcome Run(const Steps& steps, const int& done, int timeoutMs);
};
