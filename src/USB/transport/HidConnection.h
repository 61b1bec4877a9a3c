#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "USB/framework/DeviceInfo.h"
#include "USB/framework/HidDevice.h"

// The attached HID devices with these ids, in enumeration order (read from the hardware ids, so
// a board this user may not open is still found; opening it then reports the permission).
std::vector<DeviceInfo> FindHidDevices(std::uint16_t vendorId, std::uint16_t productId);

// One opened HID board, in both report styles of the HID bootloaders. Each HID driver instance
// owns one and closes it when its operation ends (HidSession) and when it is destroyed.
class HidConnection {
public:
    static constexpr int kPayloadSize = 64;
    static constexpr int kReadReportTimeoutMs = 100;
    static constexpr int kWriteTimeoutMs = 1000;
    // How long the single style waits for a report or a write before failure 54; it blocks on the
    // device instead of polling the transfer.
    static constexpr int kSingleStyleTimeoutMs = 5000;

    // Opens the device at `devicePath` on the current bus; true at once when already open.
    bool Open(const std::string& devicePath);
    // Opened and the device still there.
    bool IsOpen() const;
    // Harmless when closed.
    void Close();

    // Split style: sends `length` bytes (length >= 1) as ceil(length / 64) reports of id 0 and 64
    // payload bytes; the last report is padded with 0xFF after the message. The result is that of
    // the last write; length 0 sends nothing and gives false.
    bool WriteReports(const std::uint8_t* bytes, int length);
    // Split style: one input report within 100 ms; copies its 64 payload bytes and returns 64,
    // or 0 when none came.
    int ReadReport(std::uint8_t* destination);

    // Single style: writes one report of id 0 and the 64 payload bytes.
    TransferStatus SendReport(const std::uint8_t* payload, int timeoutMs);
    // Single style: waits up to `timeoutMs` for one report and copies its 64 payload bytes.
    // A report that comes after a time-out is returned by the next call.
    TransferStatus ReceiveReport(std::uint8_t* destination, int timeoutMs);

    // What went wrong with the last transfer ("no reply within 5000 ms", "board removed"...), for
    // a failure's detail; empty when it moved everything.
    const std::string& LastTransferDetail() const { return transferDetail_; }

private:
    TransferStatus Note(TransferResult result, bool read, std::size_t asked, int timeoutMs);

    std::string transferDetail_;
    // Keeps its bus alive (KeepWithBus): a driver that outlives the installed bus stays safe.
    std::shared_ptr<HidDevice> device_;
};
