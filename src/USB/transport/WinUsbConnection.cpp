/*
 * Finds a programmer board by its hardware id, opens one pipe in each direction and moves fixed
 * 64-byte transfers over them. The connection counts as open only while both pipes are valid. Each
 * transfer ends with a check that closes both pipes once the device has gone, so later transfers
 * stop at their IsOpen test until Open is called again.
 */
#include "USB/transport/WinUsbConnection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "USB/framework/DeviceBus.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool WinUsbConnection::Open(const std::string& idText)
{
    if (IsOpen()) {
        return true;
    }
    Close();
    openStatus_ = OpenStatus::NotFound;
    const std::string wanted = Lower(idText);
    for (const DeviceInfo& device : CurrentDeviceBus().EnumerateInterfaces(class_)) {
        if (Lower(device.hardwareId).find(wanted) == std::string::npos) {
            continue;
        }
        devicePath_ = device.devicePath;
        out_ = PipeHandle::Open(devicePath_, kOutPipe);
        in_ = PipeHandle::Open(devicePath_, kInPipe);
        openStatus_ = out_.LastOpenStatus();
        // The first match decides: if its two pipes do not both open, the one that did is closed
        // and no further device is tried.
        if (!IsOpen()) {
            Close();
        }
        return IsOpen();
    }
    return false;
}

bool WinUsbConnection::IsOpen() const
{
    return out_.IsValid() && in_.IsValid();
}

void WinUsbConnection::Close()
{
    out_.Close();
    in_.Close();
}

void WinUsbConnection::CloseIfGone(const PipeHandle& pipe)
{
    if (pipe.LastTransferStatus() == TransferStatus::Gone) {
        Close();
    }
}

bool WinUsbConnection::SendPacket(const std::uint8_t* packet, int length, int timeoutMs)
{
    if (!IsOpen() || length < 0 || length > kPacketSize) {
        return false;
    }
    std::array<std::uint8_t, kPacketSize> transfer{};
    std::memcpy(transfer.data(), packet, static_cast<std::size_t>(length));
    const TransferResult result = out_.Write(transfer.data(), transfer.size(), timeoutMs);
    CloseIfGone(out_);
    return result.ok() && result.transferred == transfer.size();
}

void WinUsbConnection::ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs)
{
    // A request of 200 becomes 64 and a negative one 0; the caller's length is then zeroed so that
    // each early return reports nothing received.
    const int asked = std::clamp(*length, 0, kPacketSize);
    *length = 0;
    if (!IsOpen()) {
        return;
    }
    std::array<std::uint8_t, kPacketSize> transfer{};
    // The whole transfer is read even when fewer bytes are asked: with 10 asked and 64 received,
    // 10 are stored and the other 54 are dropped.
    const TransferResult result = in_.Read(transfer.data(), transfer.size(), timeoutMs);
    CloseIfGone(in_);
    if (!result.ok()) {
        return;
    }
    const int received = std::min(asked, static_cast<int>(result.transferred));
    std::memcpy(buffer, transfer.data(), static_cast<std::size_t>(received));
    *length = received;
}
