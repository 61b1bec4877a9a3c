#pragma once

#include <array>
#include <cstdint>
#include <span>

// The command protocol of the PIC18 USB bootloader boards (kinds 1-5), shared by the driver and
// the board simulator. A packet is at most 64 bytes: command, length, address (low, high, upper
// byte), data. A read reply echoes the first five bytes and carries the data from byte 5; a
// write or erase reply is the command byte alone.
namespace PicBootloader {

enum Command : std::uint8_t {
    ReadVersion = 0x00,
    ReadFlash = 0x01,
    WriteFlash = 0x02,
    EraseFlash = 0x03,
    ReadEeprom = 0x04,
    WriteEeprom = 0x05,
    ReadConfig = 0x06,
    WriteConfig = 0x07,
    RunApplication = 0xFE,
};

constexpr int kMaxPacket = 64;
constexpr int kHeaderSize = 5;                          // command, length, three address bytes
constexpr int kMaxReadData = kMaxPacket - kHeaderSize;  // 59 bytes per read packet
constexpr int kRowSize = 16;                            // bytes per write packet
constexpr int kEraseSize = 64;                          // bytes per erase packet
constexpr int kVersionReplySize = 4;                    // command, length, minor, major

// The bootloader occupies program memory below this address.
constexpr std::uint32_t kApplicationStart = 0x800;
constexpr std::uint32_t kConfigStart = 0x300000;
constexpr int kConfigSize = 14;  // 0x300000 to 0x30000D
constexpr std::uint32_t kDeviceIdLow = 0x3FFFFE;
constexpr std::uint32_t kDeviceIdHigh = 0x3FFFFF;
constexpr int kEepromSize = 256;

// One board of the family: its USB product id, device kind, the identifier text its pipes are
// opened with, and the chip it carries (the DEVID with revision bits clear, as in DeviceInfo).
struct Board {
    std::uint16_t productId;
    int kind;
    const char* idText;
    int chipId;
    std::uint32_t flashSize;  // program memory of the chip, bootloader included
};

inline constexpr std::array<Board, 5> kBoards = {{
    {0x00A0, 1, "vid_12bf&pid_00A0", 4640, 0x6000},  // 18F4455
    {0x0120, 2, "vid_12bf&pid_0120", 4640, 0x6000},  // 18F4455
    {0x0200, 3, "vid_12bf&pid_0200", 4672, 0x8000},  // 18F2550
    {0x00C0, 4, "vid_12bf&pid_00C0", 4704, 0x6000},  // 18F2455
    {0x00D0, 5, "vid_12bf&pid_00D0", 4640, 0x6000},  // 18F4455
}};

// The board of a kind, or null.
inline const Board* BoardOfKind(int kind)
{
    for (const Board& board : kBoards) {
        if (board.kind == kind) {
            return &board;
        }
    }
    return nullptr;
}

// Writes the five header bytes of a packet.
inline void PutHeader(std::span<std::uint8_t> packet, std::uint8_t command, std::uint8_t length,
                      std::uint32_t address)
{
    packet[0] = command;
    packet[1] = length;
    packet[2] = static_cast<std::uint8_t>(address);
    packet[3] = static_cast<std::uint8_t>(address >> 8);
    packet[4] = static_cast<std::uint8_t>(address >> 16);
}

// The 24-bit address of a packet.
inline std::uint32_t AddressOf(std::span<const std::uint8_t> packet)
{
    return packet[2] | (packet[3] << 8) | (static_cast<std::uint32_t>(packet[4]) << 16);
}

}  // namespace PicBootloader
