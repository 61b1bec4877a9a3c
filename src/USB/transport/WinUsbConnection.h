#pragma once

#include <cstdint>
#include <string>

#include "USB/framework/InterfaceClass.h"
#include "USB/transport/PipeHandle.h"

// The WinUSB transport of the programmer boards with a device interface class of their own
// (KX210 v9, KX330 and their board variants): every packet travels as one 64-byte transfer,
// out on pipe 0x01 and back on pipe 0x82. The transport raises no failures: a packet that does
// not go out is lost and a reply that does not come reads as length 0, so the callers' reply
// checks decide. Every transfer still has a time-out, so a board that stops answering never
// holds the caller.
class WinUsbConnection {
public:
    static constexpr int kPacketSize = 64;
    static constexpr std::uint8_t kOutPipe = 0x01;
    static constexpr std::uint8_t kInPipe = 0x82;

    explicit WinUsbConnection(InterfaceClass cls) : class_(cls) {}

    InterfaceClass Class() const { return class_; }

    // True at once when open. Otherwise finds the first present interface of the class whose
    // hardware id contains `idText` ("Vid_12bf&Pid_00b1"), both compared in lower case, and
    // opens its two pipes there. False when no interface matches or the device cannot be
    // opened (LastOpenStatus tells which).
    bool Open(const std::string& idText);
    bool IsOpen() const;
    // Harmless when closed.
    void Close();

    // Copies `length` bytes (at most 64) into a zeroed 64-byte buffer and writes all 64 bytes.
    // Nothing is sent when closed or when the packet is longer than a transfer. True when the
    // transfer went out within `timeoutMs`.
    bool SendPacket(const std::uint8_t* packet, int length, int timeoutMs);
    // Reads one transfer (at most 64 bytes) into `buffer`; `*length` comes in as the bytes
    // asked and goes out as the smaller of that and the bytes read (0 when closed, timed out
    // or gone). Never stores more than the bytes asked.
    void ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs);

    // Path of the device found by the last successful Open.
    const std::string& DevicePath() const { return devicePath_; }
    OpenStatus LastOpenStatus() const { return openStatus_; }

private:
    // Closes both pipes once the device has gone, so that IsOpen reports it.
    void CloseIfGone(const PipeHandle& pipe);

    InterfaceClass class_;
    std::string devicePath_;
    PipeHandle out_;
    PipeHandle in_;
    OpenStatus openStatus_ = OpenStatus::NotFound;
};
