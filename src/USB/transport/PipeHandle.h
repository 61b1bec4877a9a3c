#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "USB/framework/BusStatus.h"
#include "USB/framework/UsbPipeDevice.h"

// One endpoint of an opened USB device, the unit that the pipe boards move data through.
// Handles opened on the same device path of the same bus share one opened device (one claim of
// its interface). An open handle keeps the bus it was opened on alive, so a driver that outlives
// the installed bus never reaches freed memory; its transfers still go to the bus's device.
// The default-constructed handle is the invalid handle.
class PipeHandle {
public:
    PipeHandle() = default;

    // Opens `endpoint` (bit 7 set for IN) of the device at `devicePath` on the current bus.
    static PipeHandle Open(const std::string& devicePath, std::uint8_t endpoint);
    // Opens the first bulk endpoint of a direction (the ARM board's "\PIPE00" and "\PIPE01").
    static PipeHandle OpenFirstBulk(const std::string& devicePath, bool in);

    // True while opened and the device is still there.
    bool IsValid() const;
    TransferResult Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs);
    TransferResult Write(const std::uint8_t* data, std::size_t length, int timeoutMs);
    // Harmless on an invalid handle.
    void Close();

    std::uint8_t Endpoint() const { return endpoint_; }
    // Why the last Open failed (Ok after a successful open).
    OpenStatus LastOpenStatus() const { return openStatus_; }
    // Status of the last transfer; Gone once the device has been removed.
    TransferStatus LastTransferStatus() const { return transferStatus_; }
    // What went wrong with the last transfer ("no reply within 2000 ms", "board removed"...),
    // for a failure's detail; empty when it moved everything.
    const std::string& LastTransferDetail() const { return transferDetail_; }

private:
    // Opens the device at `devicePath` on the current bus, or takes the one already open there.
    static PipeHandle Attach(const std::string& devicePath);

    // Keeps its bus alive (KeepWithBus).
    std::shared_ptr<UsbPipeDevice> device_;
    std::uint8_t endpoint_ = 0;
    OpenStatus openStatus_ = OpenStatus::NotFound;
    TransferStatus transferStatus_ = TransferStatus::Ok;
    std::string transferDetail_;

    TransferResult Note(TransferResult result, bool read, std::size_t asked, int timeoutMs);
};
