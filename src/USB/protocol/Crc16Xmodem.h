#pragma once

#include <cstdint>
#include <span>

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final XOR), worked four
// bits at a time from a 16-entry table. The block bootloaders and the robot's Bluetooth link put
// it after every payload, low byte first.
class Crc16Xmodem {
public:
    static constexpr std::uint16_t kPolynomial = 0x1021;

    static std::uint16_t Compute(std::span<const std::uint8_t> bytes);
};
