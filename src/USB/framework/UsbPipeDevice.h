#pragma once

#include <cstdint>

#include "USB/framework/BusStatus.h"

// One opened USB device with bulk pipes (the "\MCHP_EP1" boards, the ARM pipe board and the
// WinUSB boards). Endpoints are USB endpoint addresses: bit 7 set for IN (device to host).
// Several handles may be open on one device at once (a read pipe and a write pipe); they share
// the claimed interface. Time-outs below 1 ms count as 1 ms: a transfer never waits forever.
// A timed-out transfer is cancelled before the call returns; data that arrives later is
// returned by the next read. Thread-compatible: one thread per handle.
class UsbPipeDevice {
public:
    virtual ~UsbPipeDevice() = default;

    virtual TransferResult Write(std::uint8_t endpoint, const std::uint8_t* data,
                                 std::size_t length, int timeoutMs) = 0;
    // Reads at most `capacity` bytes of one transfer; a longer packet is cut, never overrun.
    virtual TransferResult Read(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity,
                                int timeoutMs) = 0;

    // Address of the first bulk endpoint of the given direction (the ARM board's "\PIPE00" and
    // "\PIPE01"); 0 when there is none.
    virtual std::uint8_t FirstBulkEndpoint(bool in) const = 0;

    // False once the device has gone (the system no longer knows the handle).
    virtual bool IsValid() const = 0;
};
