/*
 * Runs a clock that is either real time or a number moved on by waiting threads. In virtual time
 * every sleep goes through WaitUntil, which queues the caller and lets Advance move the time once
 * as many threads wait as are counted. The queue, the count and the release flags are shared under
 * one mutex.
 */
#include "sim/bus/VirtualClock.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace {

// Whether the calling thread was added to a virtual clock and runs.
thread_local bool joined = false;

constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();

}  // namespace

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
    if (milliseconds <= 0) {
        return;
    }
    if (!fast_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    const std::int64_t deadline = NowMs() + milliseconds;
    // Wake releases sleepers before their deadline too, so the sleep goes back to waiting until
    // the time has come.
    while (NowMs() < deadline) {
        WaitUntil(deadline, nullptr);
    }
}

void VirtualClock::SleepUntil(std::int64_t timeMs)
{
    const std::int64_t now = NowMs();
    if (timeMs > now) {
        SleepMs(static_cast<int>(
            std::min<std::int64_t>(timeMs - now, std::numeric_limits<int>::max())));
    }
}

void VirtualClock::WaitUntil(std::int64_t deadlineMs, const std::function<bool()>& ready)
{
    if (!fast_) {
        DeviceClock::WaitUntil(deadlineMs, ready);
        return;
    }
    std::unique_lock lock(mutex_);
    if (!joined) {
        ++counted_;
    }
    // Tested under the lock that Wake takes, so a Wake cannot slip in between the test and the
    // queueing. For the same reason ready must not call back into methods that lock this clock.
    if (!(ready && ready()) && virtualNow_.load() < deadlineMs) {
        Waiter self;
        self.deadline = deadlineMs;
        waiting_.push_back(&self);
        // If this was the last running thread, Advance may release it at once, and the loop below
        // is skipped.
        Advance();
        while (!self.released) {
            self.wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    // With this thread no longer counted, the remaining ones may all be waiting, so the time is
    // checked again.
    if (!joined) {
        --counted_;
        Advance();
    }
}

void VirtualClock::Wake()
{
    if (!fast_) {
        DeviceClock::Wake();
        return;
    }
    std::lock_guard lock(mutex_);
    // The waiters live on their threads' stacks; holding the lock keeps them from returning before
    // they are notified.
    for (Waiter* waiter : waiting_) {
        waiter->released = true;
        waiter->wake.notify_one();
    }
    waiting_.clear();
}

void VirtualClock::AddThread()
{
    if (!fast_) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Counted before the thread has to run, so time cannot pass while it starts. EnterThread must
    // be called on the new thread itself, as joined is thread-local.
    ++counted_;
}

void VirtualClock::EnterThread()
{
    joined = fast_;
}

void VirtualClock::LeaveThread()
{
    if (!fast_) {
        return;
    }
    std::lock_guard lock(mutex_);
    joined = false;
    --counted_;
    Advance();
}

bool VirtualClock::CallerAlone()
{
    std::lock_guard lock(mutex_);
    return counted_ == (joined ? 1U : 0U);
}

void VirtualClock::Release(Waiter* waiter)
{
    waiter->released = true;
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), waiter));
    waiter->wake.notify_one();
}

void VirtualClock::Advance()
{
    // With 3 threads counted and 2 waiting, one still runs and time stands still.
    if (waiting_.empty() || waiting_.size() < counted_) {
        return;
    }
    std::int64_t next = kForever;
    for (const Waiter* waiter : waiting_) {
        next = std::min(next, waiter->deadline);
    }
    if (next == kForever) {
        return;  // everyone waits for another thread's Wake
    }
    if (next > virtualNow_.load()) {
        virtualNow_.store(next);
    }
    // Collected first because Release erases from waiting_, which would break a loop over it. At
    // time 100 with deadlines 150, 150 and 400, time becomes 150, two threads are released and the
    // third stays.
    std::vector<Waiter*> due;
    for (Waiter* waiter : waiting_) {
        if (waiter->deadline <= virtualNow_.load()) {
            due.push_back(waiter);
        }
    }
    for (Waiter* waiter : due) {
        Release(waiter);
    }
}
