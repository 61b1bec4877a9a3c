#pragma once

#include <memory>

#include "USB/framework/UsbPipeDevice.h"

class SimulatedBoard;

// An opened simulated pipe board; valid while the board stays attached under the same path.
class SimUsbPipeDevice : public UsbPipeDevice {
public:
    explicit SimUsbPipeDevice(std::shared_ptr<SimulatedBoard> board);

    TransferResult Write(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length,
                         int timeoutMs) override;
    TransferResult Read(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity,
                        int timeoutMs) override;
    std::uint8_t FirstBulkEndpoint(bool in) const override;
    bool IsValid() const override;

    // The channel name of an endpoint in the wire trace: "ep01", "ep81"...
    static std::string Channel(std::uint8_t endpoint);

private:
    std::shared_ptr<SimulatedBoard> board_;
    int generation_;
};
