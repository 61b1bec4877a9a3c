/*
 * Drives a serial port through the current device bus. The constructor opens the port, applies the
 * line settings, empties both buffers and then blocks for two seconds, so the object is ready for
 * transfers once it exists. After that, ClearError refreshes the count of waiting bytes, and Read
 * and Write move data with fixed time-outs.
 */
#include "USB/transport/QnSerialPort.h"

#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"

namespace {

constexpr int kSettleMs = 2000;
// 9600 baud moves about a byte a millisecond; the longest piece (64 bytes) needs far less.
constexpr int kWriteTimeoutMs = 1000;
// Read hardly waits: it takes what has arrived within a millisecond.
constexpr int kReadTimeoutMs = 1;

}  // namespace

QnSerialPort::QnSerialPort(const std::string& portName)
{
    std::shared_ptr<DeviceBus> bus = CurrentDeviceBusOwner();
    auto result = bus->OpenSerial(portName);
    if (!result) {
        const std::string detail = portName + (result.detail.empty() ? "" : ": " + result.detail);
        // A port that does not exist gets failure 56; any other reason for not opening gets 57.
        if (result.status == OpenStatus::NotFound) {
            CORVANE_FAIL_DETAIL(56, "QnSerialPort::QnSerialPort", detail);
        }
        CORVANE_FAIL_DETAIL(57, "QnSerialPort::QnSerialPort", detail);
    }
    // The bus pointer is copied, not moved, because its clock is still needed for the wait below.
    device_ = KeepWithBus(bus, std::move(result.handle));
    switch (device_->Configure(kLine)) {
        case SerialConfigStatus::ReadFailed:
            CORVANE_FAIL_DETAIL(58, "QnSerialPort::QnSerialPort", portName);
        case SerialConfigStatus::ApplyFailed:
            CORVANE_FAIL_DETAIL(59, "QnSerialPort::QnSerialPort", portName);
        case SerialConfigStatus::Ok:
            break;
    }
    open_ = true;
    // Drops bytes queued in either direction before the settling time starts.
    device_->Flush(true, true);
    bus->Clock().SleepMs(kSettleMs);
}

QnSerialPort::~QnSerialPort() = default;

bool QnSerialPort::ClearError()
{
    device_->ClearError();
    // A device that has gone is treated like a negative byte count: waiting_ becomes 0 and the
    // result is false, so waiting_ is not left negative.
    waiting_ = device_->IsValid() ? device_->BytesAvailable() : -1;
    if (waiting_ < 0) {
        waiting_ = 0;
        return false;
    }
    return true;
}

void QnSerialPort::Purge(bool receive, bool transmit)
{
    device_->Flush(receive, transmit);
}

int QnSerialPort::Read(std::uint8_t* buffer, int capacity)
{
    if (capacity <= 0 || !device_->IsValid()) {
        return 0;
    }
    const TransferResult result =
        device_->Read(buffer, static_cast<std::size_t>(capacity), kReadTimeoutMs);
    // The status is not passed on: 0 can mean that nothing came or that the transfer failed.
    return static_cast<int>(result.transferred);
}

bool QnSerialPort::Write(const std::uint8_t* data, int length)
{
    const TransferResult result =
        device_->Write(data, static_cast<std::size_t>(length), kWriteTimeoutMs);
    // A write that stops partway counts as a failure, even with an Ok status.
    return result.ok() && result.transferred == static_cast<std::size_t>(length);
}
