/*
 * Exchanges two stored texts with a HID robot, on top of the block bootloader driver it extends. A
 * getter sends its command through RequestText, reads one input report and lets ReplyText accept
 * or reject it; a setter has StoreText frame the text and sends it without waiting for an answer.
 * Each exchange opens the board for itself, and a board that does not open yields an empty text or
 * a store that does nothing.
 */
#include "USB/drivers/USBPVDriver.h"

#include <algorithm>
#include <array>
#include <vector>

#include "USB/transport/HidSession.h"
#include "scripts/Utf8.h"

USBPVDriver::USBPVDriver() : BlockBootloaderDriver("USBPVDriver", kProductId, kKind) {}

std::unique_ptr<USBDevice> USBPVDriver::CreateInstance() const
{
    return std::make_unique<USBPVDriver>();
}

int USBPVDriver::ReadChip(int, int, std::uint8_t*, DeviceHost*, int)
{
    if (Open()) {
        HidSession session(Connection());
        std::array<std::uint8_t, HidConnection::kPayloadSize> discarded{};
        Connection().ReadReport(discarded.data());
    }
    return 0;
}

std::string USBPVDriver::ReplyText(const std::uint8_t* payload, int length, std::uint8_t command)
{
    // The length is tested first, so a failed or one-byte read is rejected before the payload is
    // looked at. For command 6, the bytes 01 06 41 42 00 give "AB".
    if (length < 2 || payload[0] != kReplyMark || payload[1] != command) {
        return {};
    }
    const std::uint8_t* text = payload + 2;
    const std::uint8_t* end = std::find(text, payload + length, 0);
    // The robot keeps the bytes it was given (UTF-8); anything malformed becomes U+FFFD.
    return Utf8::Sanitize(std::string(text, end));
}

std::string USBPVDriver::RequestText(std::uint8_t command)
{
    if (!Open()) {
        return {};
    }
    // The request and its reply on one open handle: a reply waiting on a handle that is closed
    // is lost (hidraw keeps input reports per open handle).
    HidSession session(Connection());
    SendCommand(command, kRequestPauseMs);
    std::array<std::uint8_t, HidConnection::kPayloadSize> reply{};
    const int length = Connection().ReadReport(reply.data());
    return ReplyText(reply.data(), length, command);
}

void USBPVDriver::StoreText(std::uint8_t command, const std::string& text)
{
    std::vector<std::uint8_t> payload;
    payload.reserve(text.size() + 2);
    payload.push_back(command);
    payload.insert(payload.end(), text.begin(), text.end());
    // Command 7 with "AB" goes out as 07 41 42 00; an empty text still sends the command and the
    // 0x00.
    payload.push_back(0);
    if (Open()) {
        HidSession session(Connection());
        SendPayload(payload);
    }
}

std::string USBPVDriver::GetBluetoothName()
{
    return RequestText(kGetName);
}

void USBPVDriver::SetBluetoothName(const std::string& name)
{
    StoreText(kSetName, name);
}

std::string USBPVDriver::GetBluetoothKey()
{
    return RequestText(kGetKey);
}

void USBPVDriver::SetBluetoothKey(const std::string& key)
{
    StoreText(kSetKey, key);
}
