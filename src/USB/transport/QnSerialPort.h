#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "USB/framework/SerialDevice.h"

// One open COM port of the Tilecores adapter on the installed bus, set to 9600 baud 8N1 with
// DTR on. Construction opens and configures the port, empties both queues and gives the
// board two seconds; it fails with 56 "Bad Comport." (no such port), 57 "Unknown Comport
// error." (any other refusal), 58 "GetCommState error." or 59 "SetCommState error.".
class QnSerialPort {
public:
    explicit QnSerialPort(const std::string& portName);
    ~QnSerialPort();
    QnSerialPort(const QnSerialPort&) = delete;
    QnSerialPort& operator=(const QnSerialPort&) = delete;

    // The line the port is set to: 9600 baud 8N1, DTR on.
    static constexpr SerialSettings kLine{};

    bool IsOpen() const { return open_; }
    void MarkClosed() { open_ = false; }

    // Clears a pending error state and refreshes the count of bytes waiting; false when the
    // port has failed (its device is gone).
    bool ClearError();
    // Bytes waiting in the input queue as of the last ClearError.
    int BytesWaiting() const { return waiting_; }
    void Purge(bool receive, bool transmit);
    // Reads what waits, at most `capacity` bytes, without waiting; the count read.
    int Read(std::uint8_t* buffer, int capacity);
    // Writes all bytes within a time-out; false when they did not all go out.
    bool Write(const std::uint8_t* data, int length);

private:
    std::shared_ptr<SerialDevice> device_;
    bool open_ = false;
    int waiting_ = 0;
};
