/*
 * Carries the dsPIC bootloader's packets over WinUSB and replaces the way configuration is read
 * and written. FindDevice fills Info() from the matching interface, and the transport methods hand
 * their work to the connection. Both configuration methods use a form with one byte per register,
 * placed after the command byte and eight marker bytes, and convert it to or from the image's
 * 4-byte slots. ReadConfigForm serves ReadCONFIG and also the check that follows each write.
 */
#include "USB/drivers/USBKX330Driver.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/InterfaceSearch.h"
#include "USB/protocol/DspicBootloaderProtocol.h"
#include "scripts/ParseCsvFile.h"

namespace {

using namespace DspicBootloader;

constexpr int kConfigSendMs = 1000;
constexpr int kConfigReceiveMs = 5000;
// What the packet and reply buffers hold around the bytes of an exchange.
constexpr std::uint8_t kPacketFill = 0x78;
constexpr std::uint8_t kReplyFill = 0x6A;
constexpr int kSlot = 4;

// The command and eight markers, the same nine bytes that precede the registers in the write
// packet.
constexpr std::uint8_t kReadRequest[] = {ReadConfig,        kConfigFormMarker, kConfigFormMarker,
                                         kConfigFormMarker, kConfigFormMarker, kConfigFormMarker,
                                         kConfigFormMarker, kConfigFormMarker, kConfigFormMarker};

}  // namespace

USBKX330Driver::USBKX330Driver()
    : USBKX330Driver(Identity{16, 0x00B1, "Vid_12bf&Pid_00b1", InterfaceClass::WinUsbKX330, 6241})
{
}

USBKX330Driver::USBKX330Driver(const Identity& identity)
    : identity_(identity), connection_(identity.interfaceClass)
{
}

USBKX330Driver::~USBKX330Driver()
{
    connection_.Close();
}

std::unique_ptr<USBDevice> USBKX330Driver::CreateInstance() const
{
    return std::make_unique<USBKX330Driver>();
}

int USBKX330Driver::GetBoardType()
{
    return identity_.kind;
}

std::string USBKX330Driver::GetDeviceIDString()
{
    return identity_.idString;
}

bool USBKX330Driver::FindDevice(int index)
{
    const auto device =
        NthMatchingInterface(identity_.interfaceClass, index, [&](const DeviceInfo& d) {
            return HardwareIdProduct(d.hardwareId) == identity_.productId;
        });
    if (!device) {
        return false;
    }
    TakeInterface(Info(), *device);
    Info().kind = identity_.kind;
    // A negative chip id in the identity means the board does not fix one, and Info() then keeps
    // the id it has.
    if (identity_.chipId >= 0) {
        Info().chipId = identity_.chipId;
    }
    return true;
}

bool USBKX330Driver::Open()
{
    return connection_.Open(GetDeviceIDString());
}

bool USBKX330Driver::IsOpen()
{
    return connection_.IsOpen();
}

void USBKX330Driver::Close()
{
    connection_.Close();
}

void USBKX330Driver::SendPacket(const std::uint8_t* packet, int length, int timeoutMs)
{
    connection_.SendPacket(packet, length, timeoutMs);
}

void USBKX330Driver::ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs)
{
    connection_.ReceivePacket(buffer, length, timeoutMs);
}

void USBKX330Driver::ReadConfigForm(std::uint8_t* registers, const char* function)
{
    std::array<std::uint8_t, WinUsbConnection::kPacketSize> reply;
    reply.fill(kReplyFill);
    // The length is tested before the first byte, so a short reply fails with 35 whatever it
    // holds, and the copy below works only on a complete form.
    if (Exchange(kReadRequest, sizeof kReadRequest, reply.data(), kConfigFormPacket,
                 kConfigSendMs, kConfigReceiveMs) != kConfigFormPacket ||
        reply[0] != ReadConfig) {
        CORVANE_FAIL(35, function);
    }
    std::memcpy(registers, reply.data() + 1 + 8, kConfigFormBytes);
}

void USBKX330Driver::WriteCONFIG(const ProgramBlock& block, const ParseCsvFile& chip)
{
    std::array<std::uint8_t, WinUsbConnection::kPacketSize> packet;
    packet.fill(kPacketFill);
    packet[0] = WriteConfig;
    std::fill_n(packet.begin() + 1, 8, kConfigFormMarker);
    std::uint8_t* written = packet.data() + 1 + 8;
    for (int i = 0; i < kConfigFormBytes; ++i) {
        // Only the lowest byte of each 4-byte slot is sent. A slot that starts at or past the end
        // of the block goes out as 0xFF, so a short block still gives a full form.
        const int offset = kSlot * (kConfigFormFirstSlot + i);
        written[i] = offset < block.length ? block.data()[offset] : 0xFF;
    }
    SendCommand(packet.data(), kConfigFormPacket, kConfigSendMs, 35, "USBKX330Driver::WriteCONFIG");

    std::uint8_t read[kConfigFormBytes];
    // The echo shows only that the command was answered, so the registers are read back. A
    // difference becomes a warning, while a missing or wrong reply is failure 35.
    ReadConfigForm(read, "USBKX330Driver::WriteCONFIG");
    // Only the eight bytes written are compared and listed, not the buffers' fill around them.
    if (std::memcmp(written, read, kConfigFormBytes) != 0) {
        AddConfigWarning(chip.configStart, written, read, kConfigFormBytes);
    }
}

void USBKX330Driver::ReadCONFIG(int length, int, std::uint8_t* buffer, const ParseCsvFile&)
{
    std::uint8_t registers[kConfigFormBytes];
    ReadConfigForm(registers, "USBKX330Driver::ReadCONFIG");
    for (int i = 0; i < kConfigFormBytes; ++i) {
        const std::uint8_t slot[kSlot] = {registers[i], 0xFF, 0x00, 0x00};
        const int at = kSlot * (kConfigFormFirstSlot + i);
        // Clamping keeps the copy inside `length`: if the buffer ends 2 bytes into a slot, 2 bytes
        // are copied, and a slot wholly past the end gets none. Slots before kConfigFormFirstSlot
        // are not touched, so the caller's bytes stay there.
        std::memcpy(buffer + at, slot, static_cast<std::size_t>(std::clamp(length - at, 0, kSlot)));
    }
}
