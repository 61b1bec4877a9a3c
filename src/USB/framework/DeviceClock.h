#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Time as drivers and the bus see it. The simulated bus runs on a virtual clock, so a whole
// session can run in tests without really sleeping. Implementations are thread-safe.
//
// Threads that wait for each other (the Bluetooth link's workers) wait through the clock, so
// that a virtual clock moves on only when every such thread waits: whoever starts such a thread
// calls AddThread before it starts it (so time cannot run ahead of a thread not yet running),
// the thread holds a ClockThread while it runs; every wait of such a thread is a SleepMs or a
// WaitUntil, and no lock is held across one.
class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    virtual std::int64_t NowMs() = 0;
    // Plain sleep of the calling thread (no window messages handled).
    virtual void SleepMs(int milliseconds) = 0;

    // Waits until `ready()` holds, the clock reaches `deadlineMs` or Wake is called, whichever
    // comes first. `ready` may be empty; it runs under the clock's lock and may only read
    // atomic values. This version waits in real time.
    virtual void WaitUntil(std::int64_t deadlineMs, const std::function<bool()>& ready);
    // Makes every waiting thread look at its condition again.
    virtual void Wake();
    // A thread about to be started will take part in the clock's time.
    virtual void AddThread() {}
    // Called by that thread when it runs, and when it ends.
    virtual void EnterThread() {}
    virtual void LeaveThread() {}

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t wakes_ = 0;
};

// The running part of a thread added with AddThread, for the lifetime of the object.
class ClockThread {
public:
    explicit ClockThread(DeviceClock& clock) : clock_(clock) { clock_.EnterThread(); }
    ~ClockThread() { clock_.LeaveThread(); }
    ClockThread(const ClockThread&) = delete;
    ClockThread& operator=(const ClockThread&) = delete;

private:
    DeviceClock& clock_;
};
