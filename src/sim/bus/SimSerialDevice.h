/*
 * Declares the COM-port handle, which buffers nothing itself: unread bytes stay queued in the
 * board.
 */
#pragma once

#include <memory>

#include "USB/framework/SerialDevice.h"

class SimulatedBoard;

// An opened simulated COM-port board; bytes travel as a stream on the channel "serial".
class SimSerialDevice : public SerialDevice {
public:
    explicit SimSerialDevice(std::shared_ptr<SimulatedBoard> board);

    SerialConfigStatus Configure(const SerialSettings& settings) override;
    void Flush(bool receive, bool transmit) override;
    int BytesAvailable() override;
    TransferResult Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override;
    TransferResult Write(const std::uint8_t* data, std::size_t length, int timeoutMs) override;
    void ClearError() override;
    bool IsValid() const override;

private:
    // Shared ownership keeps the board object alive while the handle exists, even after the board
    // was unplugged.
    std::shared_ptr<SimulatedBoard> board_;
    int generation_;
};
