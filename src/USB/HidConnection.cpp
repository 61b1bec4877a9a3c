/*
 * Finds HID interfaces by vendor and product id and moves reports to and from one opened device.
 * Open has to succeed before a transfer, since the transfer methods fail without a device. In the
 * report buffers byte 0 is the report id, 0 on sending, and the payload starts at byte 1.
 */
#include "USB/HidConnection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "USB/DeviceBus.h"
#include "USB/HardwareId.h"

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
    // A connection that is already open is kept as it is, and devicePath is not looked at; call
    // Close first to change to another device.
    if (IsOpen()) {
        return true;
    }
    std::shared_ptr<DeviceBus> bus = CurrentDeviceBusOwner();
    auto result = bus->OpenHid(devicePath);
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
    if (!device_ || !bytes || length <= 0) {
        return false;
    }
    bool written = false;
    // Cuts the bytes into payloads of kPayloadSize; one byte more than a full payload takes a
    // second report, whose unused tail stays 0xFF.
    for (int offset = 0; offset < length; offset += kPayloadSize) {
        std::array<std::uint8_t, HidDevice::kReportSize> report;
        report.fill(0xFF);
        report[0] = 0;
        const int count = std::min(kPayloadSize, length - offset);
        std::memcpy(report.data() + 1, bytes + offset, static_cast<std::size_t>(count));
        written = device_->WriteReport(report.data(), report.size(), kWriteTimeoutMs) ==
                  TransferStatus::Ok;
    }
    return written;
}

int HidConnection::ReadReport(std::uint8_t* destination)
{
    return ReceiveReport(destination, kReadReportTimeoutMs) == TransferStatus::Ok ? kPayloadSize
                                                                                  : 0;
}

// payload must hold kPayloadSize bytes, because that many are copied whatever the message's own
// length.
TransferStatus HidConnection::SendReport(const std::uint8_t* payload, int timeoutMs)
{
    if (!device_) {
        return TransferStatus::Failed;
    }
    std::array<std::uint8_t, HidDevice::kReportSize> report{};
    std::memcpy(report.data() + 1, payload, kPayloadSize);
    return device_->WriteReport(report.data(), report.size(), timeoutMs);
}

TransferStatus HidConnection::ReceiveReport(std::uint8_t* destination, int timeoutMs)
{
    if (!device_) {
        return TransferStatus::Failed;
    }
    std::array<std::uint8_t, HidDevice::kReportSize> report{};
    const TransferResult result = device_->ReadReport(report.data(), report.size(), timeoutMs);
    // When the read does not succeed, destination keeps its old content.
    if (!result.ok()) {
        return result.status;
    }
    // A short report leaves the rest of the payload zero; nothing past it is read.
    std::memcpy(destination, report.data() + 1, kPayloadSize);
    return TransferStatus::Ok;
}
