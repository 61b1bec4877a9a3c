/*
 * Turns udev and kernel hot-plug events into one due change with the help of a one-shot timer. The
 * constructor puts the monitor sockets and the timer into one epoll set. Poll() empties the
 * sockets and restarts the timer as long as events come, and reports the change once it can read
 * an expiry; Wait() repeats Poll() and sleeps on the epoll set in between. Set-up is all or
 * nothing: if it fails, monitors_ is empty and both descriptors are -1, which the other methods
 * rely on.
 */
#include "platform/DeviceChangeMonitor.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// The steady clock keeps the deadline in Wait() right when the wall clock is changed.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool AddToEpoll(int epollFd, int fd)
{
    // Level-triggered: the set stays readable until Poll() has emptied the socket or read the
    // timer.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

UdevMonitorPtr OpenMonitor(udev* context, const char* source)
{
    UdevMonitorPtr monitor(udev_monitor_new_from_netlink(context, source));
    // The filters have to be in place before receiving is enabled, or unrelated events could be
    // queued.
    if (!monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usb", "usb_device") < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        return nullptr;
    }
    return monitor;
}

}  // namespace

// At least 1 ms, because a timer value of zero would disarm the timer and the change would never
// come due.
DeviceChangeMonitor::DeviceChangeMonitor(udev* context, int coalesceMs)
    : coalesceMs_(coalesceMs < 1 ? 1 : coalesceMs)
{
    if (!context) {
        return;
    }
    // udev's own events come once its rules have run (permissions granted); the kernel's come
    // without udevd too, as in containers and minimal systems. A change seen by both is one
    // burst.
    for (const char* source : {"udev", "kernel"}) {
        if (UdevMonitorPtr monitor = OpenMonitor(context, source)) {
            monitors_.push_back(std::move(monitor));
        }
    }
    if (monitors_.empty()) {
        return;
    }
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    bool watched = timerFd_ >= 0 && epollFd_ >= 0 && AddToEpoll(epollFd_, timerFd_);
    for (const UdevMonitorPtr& monitor : monitors_) {
        watched = watched && AddToEpoll(epollFd_, udev_monitor_get_fd(monitor.get()));
    }
    if (!watched) {
        if (timerFd_ >= 0) {
            ::close(timerFd_);
        }
        if (epollFd_ >= 0) {
            ::close(epollFd_);
        }
        timerFd_ = epollFd_ = -1;
        monitors_.clear();
    }
}

DeviceChangeMonitor::~DeviceChangeMonitor()
{
    // One check covers both descriptors, since the constructor keeps or resets them together.
    if (epollFd_ >= 0) {
        ::close(epollFd_);
        ::close(timerFd_);
    }
}

bool DeviceChangeMonitor::Drain()
{
    bool any = false;
    for (const UdevMonitorPtr& monitor : monitors_) {
        // Only the fact that an event came counts, so its contents are dropped; null ends the
        // loop.
        while (UdevDevicePtr event{udev_monitor_receive_device(monitor.get())}) {
            any = true;
        }
    }
    return any;
}

bool DeviceChangeMonitor::Poll()
{
    if (monitors_.empty()) {
        return false;
    }
    if (Drain()) {
        // Each event pushes the change back: it is due once the burst has been quiet.
        itimerspec quiet{};
        // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        // The interval stays zero, so the timer fires once, and setting it again also discards an
        // expiry not yet read.
        quiet.it_value.tv_sec = coalesceMs_ / 1000;
        quiet.it_value.tv_nsec = static_cast<long>(coalesceMs_ % 1000) * 1000000L;
        timerfd_settime(timerFd_, 0, &quiet, nullptr);
        return false;
    }
    std::uint64_t expirations = 0;
    // Reading clears the expiry, so a burst is reported once; before the expiry the non-blocking
    // read fails and the result is false.
    return ::read(timerFd_, &expirations, sizeof expirations) == sizeof expirations &&
           expirations > 0;
}

bool DeviceChangeMonitor::Wait(int timeoutMs)
{
    const std::int64_t deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    while (true) {
        if (Poll()) {
            return true;
        }
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) {
            return false;
        }
        if (epollFd_ < 0) {
            // No udev: nothing can change; wait out the time as asked.
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
            return false;
        }
        epoll_event event{};
        // What woke the set does not matter, as the next Poll() finds out. After a signal the loop
        // goes on with the time that is left.
        const int ready = epoll_wait(epollFd_, &event, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}
