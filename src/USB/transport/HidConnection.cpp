/*
 * Finds HID devices by vendor and product id and moves 64-byte payloads to and from one opened
 * device. Open must succeed before a transfer; without a device the transfers fail and say so in
 * the detail text. Each payload travels behind a report id byte, which is added on sending and
 * dropped on receiving. Transfers that reach the device pass their outcome through Note, which
 * refreshes the text that LastTransferDetail returns.
 */
#include "USB/transport/HidConnection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "USB/framework/DeviceBus.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/TransferDetail.h"

std::vector<DeviceInfo> FindHidDevices(std::uint16_t vendorId, std::uint16_t productId)
{
    std::vector<DeviceInfo> found;
    for (DeviceInfo& device : CurrentDeviceBus().EnumerateInterfaces(InterfaceClass::Hid)) {
        if (HardwareIdVendor(device.hardwareId) == vendorId &&
            HardwareIdProduct(device.hardwareId) == productId) {
            found.push_back(std::move(device));
        }
    }
    return found;
}

bool HidConnection::Open(const std::string& devicePath)
{
    if (IsOpen()) {
        return true;
    }
    // The owning pointer, not a plain reference, is needed here because KeepWithBus ties the bus's
    // lifetime to the device handle.
    std::shared_ptr<DeviceBus> bus = CurrentDeviceBusOwner();
    auto result = bus->OpenHid(devicePath);
    // A failed open leaves device_ null, so IsOpen gives false and a later Open tries again.
    device_ = result ? KeepWithBus(std::move(bus), std::move(result.handle)) : nullptr;
    return IsOpen();
}

bool HidConnection::IsOpen() const
{
    return device_ && device_->IsValid();
}

void HidConnection::Close()
{
    device_.reset();
}

bool HidConnection::WriteReports(const std::uint8_t* bytes, int length)
{
    // Nothing reaches Note on this path, so the detail text is set by hand.
    if (!device_ || !bytes || length <= 0) {
        transferDetail_ = device_ ? "nothing to send" : "the board is not open";
        return false;
    }
    bool written = false;
    // A 70-byte message takes two reports: the second carries the last 6 bytes and 58 bytes of
    // 0xFF padding.
    for (int offset = 0; offset < length; offset += kPayloadSize) {
        std::array<std::uint8_t, HidDevice::kReportSize> report;
        // The fill also covers byte 0, so the report id has to be set after it.
        report.fill(0xFF);
        report[0] = 0;
        const int count = std::min(kPayloadSize, length - offset);
        std::memcpy(report.data() + 1, bytes + offset, static_cast<std::size_t>(count));
        const TransferStatus status =
            device_->WriteReport(report.data(), report.size(), kWriteTimeoutMs);
        // WriteReport gives a status but no byte count, so a full report is counted on success and
        // nothing otherwise.
        written = Note({status, status == TransferStatus::Ok ? report.size() : 0}, false,
                       report.size(), kWriteTimeoutMs) == TransferStatus::Ok;
    }
    return written;
}

int HidConnection::ReadReport(std::uint8_t* destination)
{
    // A time-out and a failed transfer both come back as 0 here; LastTransferDetail holds the
    // reason.
    return ReceiveReport(destination, kReadReportTimeoutMs) == TransferStatus::Ok ? kPayloadSize
                                                                                  : 0;
}

TransferStatus HidConnection::Note(TransferResult result, bool read, std::size_t asked,
                                   int timeoutMs)
{
    transferDetail_ = TransferDetail(result, read, asked, timeoutMs);
    return result.status;
}

TransferStatus HidConnection::SendReport(const std::uint8_t* payload, int timeoutMs)
{
    if (!device_) {
        transferDetail_ = "the board is not open";
        return TransferStatus::Failed;
    }
    std::array<std::uint8_t, HidDevice::kReportSize> report{};
    // Copies a full 64 bytes whatever the message length, so the caller must supply a buffer of
    // that size.
    std::memcpy(report.data() + 1, payload, kPayloadSize);
    const TransferStatus status = device_->WriteReport(report.data(), report.size(), timeoutMs);
    return Note({status, status == TransferStatus::Ok ? report.size() : 0}, false, report.size(),
                timeoutMs);
}

TransferStatus HidConnection::ReceiveReport(std::uint8_t* destination, int timeoutMs)
{
    if (!device_) {
        transferDetail_ = "the board is not open";
        return TransferStatus::Failed;
    }
    std::array<std::uint8_t, HidDevice::kReportSize> report{};
    const TransferResult result = device_->ReadReport(report.data(), report.size(), timeoutMs);
    // Counted in payload bytes, without the report id.
    const TransferResult payload{result.status,
                                 result.transferred > 0 ? result.transferred - 1 : 0};
    // On success the amount asked for is set to the amount received, so a short report is not
    // noted as incomplete. On failure the full payload size is used. The destination is left
    // untouched unless the status is Ok.
    if (Note(payload, true, result.ok() ? payload.transferred : kPayloadSize, timeoutMs) !=
        TransferStatus::Ok) {
        return result.status;
    }
    // A short report leaves the rest of the payload zero; nothing past it is read.
    std::memcpy(destination, report.data() + 1, kPayloadSize);
    return TransferStatus::Ok;
}
