#pragma once

#include <memory>

#include "USB/framework/HidDevice.h"

class SimulatedBoard;

// An opened simulated HID board; reports travel on the channel "hid". As with hidraw, input
// reports are queued for the open handles only: a report the board sends while no handle is
// open, or that still waits when the last handle closes, is lost.
class SimHidDevice : public HidDevice {
public:
    explicit SimHidDevice(std::shared_ptr<SimulatedBoard> board);
    ~SimHidDevice() override;
    SimHidDevice(const SimHidDevice&) = delete;
    SimHidDevice& operator=(const SimHidDevice&) = delete;

    TransferStatus WriteReport(const std::uint8_t* report, std::size_t length,
                               int timeoutMs) override;
    TransferResult ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs) override;
    bool IsValid() const override;

private:
    std::shared_ptr<SimulatedBoard> board_;
    int generation_;
};
