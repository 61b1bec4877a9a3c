#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "USB/framework/RfcommStream.h"

class SimulatedBoard;
class VirtualClock;

// An RFCOMM stream to a simulated Bluetooth board, on channel "rfcomm" of its wire. The link's
// send and receive workers use it at once: every access to the board is serialised, and every
// wait goes through the bus's clock, so virtual time stays exact with two threads.
class SimRfcommStream : public RfcommStream {
public:
    static constexpr const char* kChannel = "rfcomm";

    SimRfcommStream(std::shared_ptr<SimulatedBoard> board, VirtualClock& clock);
    ~SimRfcommStream() override;

    TransferResult Send(const std::uint8_t* data, std::size_t length, int timeoutMs) override;
    TransferResult Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override;
    void Close() override;
    int LastError() const override { return lastError_; }
    std::string ErrorText(int code) const override;

private:
    // Takes the board's lock; while another worker holds it, waits on the clock.
    std::unique_lock<std::mutex> LockBoard();

    std::shared_ptr<SimulatedBoard> board_;
    VirtualClock& clock_;
    std::mutex mutex_;
    std::atomic<bool> closed_{false};
    std::atomic<int> lastError_{0};
};
