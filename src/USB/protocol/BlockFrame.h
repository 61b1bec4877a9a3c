#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The frame that carries one message to the block bootloaders (and the robot's Bluetooth link):
// start byte 0x01, the payload followed by its CRC-16/XMODEM (low byte first), end byte 0x04.
// Inside the frame every 0x01, 0x04 and 0x10 is preceded by the escape byte 0x10.
class BlockFrame {
public:
    static constexpr std::uint8_t kStart = 0x01;
    static constexpr std::uint8_t kEnd = 0x04;
    static constexpr std::uint8_t kEscape = 0x10;

    // The whole frame of `payload`.
    static std::vector<std::uint8_t> Build(std::span<const std::uint8_t> payload);

    static bool NeedsEscape(std::uint8_t byte)
    {
        return byte == kStart || byte == kEnd || byte == kEscape;
    }
};
