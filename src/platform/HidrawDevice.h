#pragma once

#include <string>

#include "USB/framework/BusStatus.h"
#include "USB/framework/HidDevice.h"
#include "platform/BoundedWriter.h"

struct hid_device_;

// A HID board opened through hidapi's hidraw backend; the kernel driver stays attached. Reports
// are read through hidapi and written through a second descriptor of the node by a
// BoundedWriter, so a write the board does not take ends with its time-out.
class HidrawDevice : public HidDevice {
public:
    // Opens the hidraw node `node` for reading and writing.
    static OpenResult<HidDevice> Open(const std::string& node);
    ~HidrawDevice() override;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // Timeout when the board has not taken the report within `timeoutMs`.
    TransferStatus WriteReport(const std::uint8_t* report, std::size_t length,
                               int timeoutMs) override;
    TransferResult ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) override;
    bool IsValid() const override;

private:
    HidrawDevice(hid_device_* device, int writeFd, std::string node)
        : device_(device), writer_(writeFd), node_(std::move(node))
    {
    }
    // Gone when the node has vanished, Failed otherwise; marks the device gone.
    TransferStatus FailureStatus();

    hid_device_* device_;
    BoundedWriter writer_;
    std::string node_;
    bool gone_ = false;
};
