#pragma once

#include <vector>

#include "platform/UdevHandles.h"

// Watches udev and the kernel for boards coming and going (usb devices, hidraw and tty nodes;
// the kernel's own events keep hot-plug working where no udevd runs) and reports one change per
// burst: plugging a board in makes several events within a few milliseconds, so a
// change is due only once no further event came for the coalescing time.
//
// Fd() is one descriptor (an epoll set of the udev socket and a timer) that becomes readable
// whenever Poll() may have something to do, so a window toolkit can watch it.
class DeviceChangeMonitor {
public:
    // `context` may be null; the monitor is then inactive (Fd() is -1, nothing ever changes).
    DeviceChangeMonitor(udev* context, int coalesceMs);
    ~DeviceChangeMonitor();
    DeviceChangeMonitor(const DeviceChangeMonitor&) = delete;
    DeviceChangeMonitor& operator=(const DeviceChangeMonitor&) = delete;

    int Fd() const { return epollFd_; }
    // Takes pending events without blocking; true when a coalesced change is due now.
    bool Poll();
    // Waits up to `timeoutMs` for a coalesced change; true when one came.
    bool Wait(int timeoutMs);

private:
    // Reads every pending udev event; true when there was one.
    bool Drain();

    std::vector<UdevMonitorPtr> monitors_;
    int timerFd_ = -1;
    int epollFd_ = -1;
    int coalesceMs_;
};
