#pragma once

#include <cstdint>
#include <string>

// The description of one attached device. Every driver holds one; the scheduler keeps a copy of
// the first listed device's record. Copies are plain value copies.
struct DeviceInfo {
    std::string devicePath;   // stable platform path used to open the device
    std::string description;  // the USB product string; empty when unreadable
    std::string hardwareId;   // "USB\VID_12BF&PID_00C0&REV_0100": vendor at offset 8, product at 17
    std::string portName;     // serial device node of a COM-port board; empty otherwise
    std::int32_t chipId = -1;
    double analogueValue = 0.0;
    std::int32_t kind = -1;

    // Whether this is the board a --port ID names: its path or its COM port's node.
    bool AtPort(const std::string& port) const
    {
        return !port.empty() && (devicePath == port || portName == port);
    }
};
