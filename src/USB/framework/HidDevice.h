#pragma once

#include <cstdint>

#include "USB/framework/BusStatus.h"

// One opened HID device. Reports are 65 bytes on both directions: byte 0 is the report id (0),
// bytes 1-64 the payload. Waits block on the device with a time-out (at least 1 ms); a report
// that arrives after a read timed out is returned by the next read.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    static constexpr std::size_t kReportSize = 65;

    virtual TransferStatus WriteReport(const std::uint8_t* report, std::size_t length,
                                       int timeoutMs) = 0;
    // Reads one input report into `report` (report id at byte 0); never writes past `capacity`.
    virtual TransferResult ReadReport(std::uint8_t* report, std::size_t capacity,
                                      int timeoutMs) = 0;

    virtual bool IsValid() const = 0;
};
