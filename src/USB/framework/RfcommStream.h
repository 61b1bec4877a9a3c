#pragma once

#include <cstdint>
#include <string>

#include "USB/framework/BusStatus.h"

// A paired Bluetooth device as the system lists it.
struct PairedDevice {
    std::string name;
    std::uint64_t address = 0;  // the six address bytes, most significant first in bits 47..0
};

// A connected RFCOMM (serial-port profile) byte stream. Send and Receive may be called at the
// same time from two threads; Close may be called from any thread and ends a waiting Receive.
class RfcommStream {
public:
    virtual ~RfcommStream() = default;

    virtual TransferResult Send(const std::uint8_t* data, std::size_t length, int timeoutMs) = 0;
    // Returns what has arrived (at most `capacity`) or Timeout with 0 bytes; Gone when the peer
    // closed the link.
    virtual TransferResult Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) = 0;
    virtual void Close() = 0;
    // The system error code of the last failure and its text, for the link's log.
    virtual int LastError() const = 0;
    virtual std::string ErrorText(int code) const = 0;
};
