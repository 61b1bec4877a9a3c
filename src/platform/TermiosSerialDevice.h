#pragma once

#include <string>

#include "USB/framework/SerialDevice.h"

// A serial port opened through termios: raw bytes, no line discipline, exclusive use.
class TermiosSerialDevice : public SerialDevice {
public:
    // Opens `portName` (a tty node) for reading and writing, exclusively.
    static OpenResult<SerialDevice> Open(const std::string& portName);
    ~TermiosSerialDevice() override;
    TermiosSerialDevice(const TermiosSerialDevice&) = delete;
    TermiosSerialDevice& operator=(const TermiosSerialDevice&) = delete;

    SerialConfigStatus Configure(const SerialSettings& settings) override;
    void Flush(bool receive, bool transmit) override;
    int BytesAvailable() override;
    TransferResult Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) override;
    TransferResult Write(const std::uint8_t* data, std::size_t length, int timeoutMs) override;
    void ClearError() override;
    bool IsValid() const override;

private:
    explicit TermiosSerialDevice(int fd) : fd_(fd) {}
    // Waits up to `timeoutMs` for `events`; the events that came (hang-up included), 0 on
    // time-out.
    short WaitFor(short events, int timeoutMs);
    // Marks the port gone when `error` says the device has vanished; the status to report.
    TransferStatus StatusFor(int error);

    int fd_ = -1;
    bool gone_ = false;
};
