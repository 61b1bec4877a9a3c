#pragma once

#include <string>

#include "USB/BusStatus.h"
#include "USB/HidDevice.h"

struct hid_device_;

// A HID board opened through hidapi's hidraw backend; the kernel driver stays attached.
class HidrawDevice : public HidDevice {
public:
    // Opens the hidraw node `node` for reading and writing.
    static OpenResult<HidDevice> Open(const std::string& node);
    ~HidrawDevice() override;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // The kernel bounds a report write by its own USB time-out (a few seconds), so the write
    // cannot hang; `timeoutMs` is not needed for that.
    TransferStatus WriteReport(const std::uint8_t* report, std::size_t length,
                               int timeoutMs) override;
    TransferResult ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) override;
    bool IsValid() const override;

private:
    HidrawDevice(hid_device_* device, std::string node) : device_(device), node_(std::move(node)) {}
    // Gone when the node has vanished, Failed otherwise; marks the device gone.
    TransferStatus FailureStatus();

    hid_device_* device_;
    std::string node_;
    bool gone_ = false;
};
