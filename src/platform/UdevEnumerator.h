#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "USB/framework/DeviceInfo.h"
#include "platform/InterfaceClassMatcher.h"

struct udev;
struct udev_device;

// Lists the attached boards of an interface class from udev (sysfs attributes: no root, no
// opening of devices needed) and maps their paths back to device nodes.
//
// Paths: a USB device's sysfs name such as "1-2.3" (stable while the board stays in the same
// port); a HID board's hidraw node; a serial adapter's tty node, which is also its port name.
// Descriptions are the USB product string (the HID name when there is no USB parent).
class UdevEnumerator {
public:
    // `context` may be null (no udev): every list is then empty.
    UdevEnumerator(udev* context, InterfaceClassMatcher matcher);

    // The devices of the class in udev's order; never fails.
    std::vector<DeviceInfo> Enumerate(InterfaceClass cls) const;

    // The device node behind a path or port name: "/dev/..." is a node already; a USB device's
    // sysfs name gives its usbfs node. Empty when udev does not know the device.
    std::string DeviceNode(const std::string& devicePath) const;

    // How long ago udev finished setting the device up (0 while it is still at work on it);
    // nothing when udev does not know the device or no udevd runs to set it up.
    std::optional<std::int64_t> AgeMs(const std::string& devicePath) const;

private:
    std::optional<DeviceInfo> DescribeUsbDevice(udev_device* device, InterfaceClass cls) const;
    std::optional<DeviceInfo> DescribeHidraw(udev_device* device) const;
    std::optional<DeviceInfo> DescribeTty(udev_device* device) const;
    // True when a device below `parent` (itself included) of `subsystem` passes `test`.
    template <class Test>
    bool AnyBelow(udev_device* parent, const char* subsystem, Test test) const;

    udev* udev_;
    InterfaceClassMatcher matcher_;
};
