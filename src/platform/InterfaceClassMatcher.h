#pragma once

#include <cstdint>
#include <optional>

#include "USB/framework/InterfaceClass.h"
#include "platform/UsbIdentity.h"

// What the Linux bus knows about one candidate device when it decides whether the device belongs
// to an interface class.
struct DeviceFacts {
    enum class Node {
        UsbDevice,  // a whole USB device (usb_device): the pipe, ARM and WinUSB boards
        Hidraw,     // a hidraw node
        Tty,        // a tty node of a USB serial adapter
    };
    Node node = Node::UsbDevice;
    UsbIdentity identity;
    // USB devices only: one of its interfaces has the vendor-specific class 0xFF.
    bool vendorInterface = false;
    // USB devices only: the kernel made a hidraw or tty node of it (a HID board or a serial
    // adapter, never a pipe board).
    bool hasHidOrTty = false;
};

// The match rule of each interface class on Linux (the vendor id is always 0x12BF):
//  * the pipe boards and the WinUSB boards: USB devices with one of the class's product ids;
//  * the ARM pipe bootloader: the USB device with the configured product id, or, when none is
//    configured, a USB device with a vendor-specific interface whose product id no other class
//    claims and which is neither a HID board nor a serial adapter;
//  * HID: hidraw nodes; COM port: tty nodes whose USB parent carries the vendor id (the drivers
//    choose among the product ids).
class InterfaceClassMatcher {
public:
    explicit InterfaceClassMatcher(std::optional<std::uint16_t> armProductId = std::nullopt);

    bool Matches(InterfaceClass cls, const DeviceFacts& facts) const;

    // The kind of node a class is enumerated from.
    static DeviceFacts::Node NodeOf(InterfaceClass cls);

private:
    // True when a pipe or WinUSB class lists this product id.
    static bool ClaimedByAnotherClass(std::uint16_t productId);

    std::optional<std::uint16_t> armProductId_;
};
