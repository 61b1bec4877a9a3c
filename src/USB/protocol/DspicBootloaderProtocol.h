#pragma once

#include <cstdint>
#include <span>

// The packet protocol of the dsPIC bootloader (the DSPIC board, the KX330 family and the
// Tilecores controller), shared by the drivers and the board simulator. A packet is the
// command, a 24-bit device address (most significant byte first), a count and two 16-bit
// parameters from the chip table (most significant byte first); data follow from byte 9. A
// write or erase reply is the command echoed; a read reply repeats the 9-byte header and
// carries the data from byte 9. The device address of an image byte address is half of it.
namespace DspicBootloader {

enum Command : std::uint8_t {
    ReadFlash = 0x01,
    WriteFlash = 0x02,
    EraseFlash = 0x03,
    ReadEeprom = 0x04,
    WriteEeprom = 0x05,
    ReadConfig = 0x06,
    WriteConfig = 0x07,
    ResetAndIdentify = 0x08,
    Run = 0x0A,
};

constexpr int kMaxPacket = 64;
constexpr int kHeaderSize = 9;
constexpr int kDataSize = 32;                          // data bytes of a full read or write packet
constexpr int kFullPacket = kHeaderSize + kDataSize;  // 41
constexpr int kIdentifySize = 5;                      // 0x08 packet and its reply
// Configuration words that a 0x07 packet can carry: two data bytes each after the header.
constexpr int kMaxConfigWords = (kMaxPacket - kHeaderSize) / 2;  // 27

// The AVR fuse packet of the TB5206 board.
constexpr std::uint8_t kAvrFuses[] = {WriteConfig, 0xFF, 0xDF, 0xFD};

// The eight-byte configuration form of the KX330 family: the command, eight marker bytes, then
// the low bytes of the eight configuration registers from the third one up.
constexpr std::uint8_t kConfigFormMarker = 0x55;
constexpr int kConfigFormBytes = 8;
constexpr int kConfigFormPacket = 1 + 8 + kConfigFormBytes;  // 17
constexpr int kConfigFormFirstSlot = 2;  // the first register written is the block's third slot

inline void PutHeader(std::span<std::uint8_t> packet, std::uint8_t command,
                      std::uint32_t deviceAddress, std::uint8_t count, std::uint16_t first,
                      std::uint16_t second)
{
    packet[0] = command;
    packet[1] = static_cast<std::uint8_t>(deviceAddress >> 16);
    packet[2] = static_cast<std::uint8_t>(deviceAddress >> 8);
    packet[3] = static_cast<std::uint8_t>(deviceAddress);
    packet[4] = count;
    packet[5] = static_cast<std::uint8_t>(first >> 8);
    packet[6] = static_cast<std::uint8_t>(first);
    packet[7] = static_cast<std::uint8_t>(second >> 8);
    packet[8] = static_cast<std::uint8_t>(second);
}

inline std::uint32_t AddressOf(std::span<const std::uint8_t> packet)
{
    return (static_cast<std::uint32_t>(packet[1]) << 16) | (packet[2] << 8) | packet[3];
}
inline std::uint16_t FirstParameter(std::span<const std::uint8_t> packet)
{
    return static_cast<std::uint16_t>((packet[5] << 8) | packet[6]);
}
inline std::uint16_t SecondParameter(std::span<const std::uint8_t> packet)
{
    return static_cast<std::uint16_t>((packet[7] << 8) | packet[8]);
}

}  // namespace DspicBootloader
