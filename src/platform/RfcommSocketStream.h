#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "USB/framework/BusStatus.h"
#include "USB/framework/RfcommStream.h"

// A connected RFCOMM (serial-port profile) socket to a paired device, as BlueZ hands it over
// (BluezSerialPort). Transfers wait with poll() so that every one has a time-out; Close shuts the
// socket down, which ends a Receive waiting in another thread.
class RfcommSocketStream : public RfcommStream {
public:
    // Takes the connected socket `fd` (made non-blocking) and keeps `keeper`, what must live as
    // long as the connection (BlueZ's profile registration), until the socket is closed.
    static std::unique_ptr<RfcommStream> Adopt(int fd, std::shared_ptr<void> keeper);

    ~RfcommSocketStream() override;

    TransferResult Send(const std::uint8_t* data, std::size_t length, int timeoutMs) override;
    TransferResult Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override;
    void Close() override;
    int LastError() const override { return lastError_; }
    std::string ErrorText(int code) const override;

private:
    RfcommSocketStream(int fd, std::shared_ptr<void> keeper) : fd_(fd), keeper_(std::move(keeper))
    {
    }
    // Waits until the socket is ready for `events`; false (with LastError) on time-out or error.
    bool WaitFor(short events, int timeoutMs);
    TransferResult Fail(int error);

    int fd_;
    std::shared_ptr<void> keeper_;  // released after the socket is closed
    std::atomic<bool> closed_{false};
    std::atomic<int> lastError_{0};
};
