#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "USB/BusStatus.h"
#include "USB/RfcommStream.h"

// An RFCOMM (serial-port profile) socket to a paired device: the kernel's Bluetooth socket
// family, stream type, RFCOMM protocol. Transfers wait with poll() so that every one has a
// time-out; Close shuts the socket down, which ends a Receive waiting in another thread.
class RfcommSocketStream : public RfcommStream {
public:
    // The RFCOMM channel of the serial-port service of the robot's Bluetooth module.
    static constexpr int kSerialPortChannel = 1;

    // Connects to `address` on `channel`; the result names the system's error when it fails.
    static OpenResult<RfcommStream> Connect(std::uint64_t address, int channel, int timeoutMs);

    ~RfcommSocketStream() override;

    TransferResult Send(const std::uint8_t* data, std::size_t length, int timeoutMs) override;
    TransferResult Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override;
    void Close() override;
    int LastError() const override { return lastError_; }
    std::string ErrorText(int code) const override;

private:
    explicit RfcommSocketStream(int fd) : fd_(fd) {}
    // Waits until the socket is ready for `events`; false (with LastError) on time-out or error.
    bool WaitFor(short events, int timeoutMs);
    TransferResult Fail(int error);

    int fd_;
    std::atomic<bool> closed_{false};
    std::atomic<int> lastError_{0};
};
