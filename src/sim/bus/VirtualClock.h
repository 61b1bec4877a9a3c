#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "USB/framework/DeviceClock.h"

// The simulated bus's clock. Fast: time is virtual, a wait only moves it on (tests and
// --sim-fast). Otherwise it follows real time from construction, so a simulated session looks
// like a real one.
//
// Virtual time with several threads: the threads added (AddThread) and every thread that is
// waiting count; time moves on, to the earliest deadline of the waiting threads, only when
// all of them wait. So a worker's time-out passes only when nothing else can happen before it,
// whatever the threads' real speed.
class VirtualClock : public DeviceClock {
public:
    explicit VirtualClock(bool fast);

    std::int64_t NowMs() override;
    void SleepMs(int milliseconds) override;
    // Sleeps until `timeMs` (nothing when it has passed).
    void SleepUntil(std::int64_t timeMs);
    bool IsFast() const { return fast_; }

    void WaitUntil(std::int64_t deadlineMs, const std::function<bool()>& ready) override;
    void Wake() override;
    void AddThread() override;
    void EnterThread() override;
    void LeaveThread() override;
    // Whether no thread but the caller takes part in the clock's time (none added, none
    // waiting): a wait of the caller then moves time on at once, and nothing can happen before
    // it that another thread would have done.
    bool CallerAlone();

private:
    // A waiting thread, with a condition variable of its own that only it waits on. Its waits
    // look at `released` again every 100 ms of real time: a wake-up lost in the system's
    // condition variable (seen once in millions of waits) must not stop the clock for good.
    struct Waiter {
        std::int64_t deadline = 0;
        bool released = false;  // under the clock's lock
        std::condition_variable wake;
    };
    // With every counted thread waiting, moves time to the earliest deadline and releases the
    // threads whose deadline has come. Called with the lock held.
    void Advance();
    void Release(Waiter* waiter);

    const bool fast_;
    std::atomic<std::int64_t> virtualNow_{0};
    const std::chrono::steady_clock::time_point start_;

    std::mutex mutex_;
    std::vector<Waiter*> waiting_;
    std::size_t counted_ = 0;  // added threads, and waiting threads that were not added
};
