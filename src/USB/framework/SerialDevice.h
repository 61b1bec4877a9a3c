#pragma once

#include <cstdint>

#include "USB/framework/BusStatus.h"

struct SerialSettings {
    enum class Parity { None, Odd, Even };
    int baudRate = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1;
    bool dtr = true;

    // Microseconds that `bytes` take on the line: ten bits a byte (start, eight data, stop)
    // at the baud rate.
    std::int64_t LineTimeUs(std::int64_t bytes) const
    {
        return baudRate > 0 ? bytes * 10 * 1000000 / baudRate : 0;
    }
};

// Outcome of Configure: reading the current settings or applying the new ones can fail apart.
enum class SerialConfigStatus { Ok, ReadFailed, ApplyFailed };

// One opened serial port, raw byte stream (no line discipline).
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    virtual SerialConfigStatus Configure(const SerialSettings& settings) = 0;
    // Discards what waits in the receive and/or transmit queue.
    virtual void Flush(bool receive, bool transmit) = 0;
    // Bytes waiting in the receive queue; -1 when the port has failed.
    virtual int BytesAvailable() = 0;
    // Returns what is there (at most `capacity`) as soon as at least one byte is, or waits up to
    // the time-out; Timeout with 0 bytes when nothing came.
    virtual TransferResult Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) = 0;
    virtual TransferResult Write(const std::uint8_t* data, std::size_t length, int timeoutMs) = 0;
    // Clears a pending error state of the port.
    virtual void ClearError() = 0;
    virtual bool IsValid() const = 0;
};
