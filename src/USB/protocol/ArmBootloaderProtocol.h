#pragma once

#include <cstdint>

// The byte protocol of the ARM board's USB bootloader, shared by the driver and the board
// simulator: a one-letter command, 32-bit numbers least significant byte first, raw data, and
// one-character prompts from the board.
namespace ArmBootloader {

enum Command : std::uint8_t {
    ReceiveProgram = 's',  // 's', prompt, byte count, prompt, the program bytes
    SendProgram = 'R',     // 'R', prompt, byte count, prompt; the board sends the bytes, then '#'
    RunProgram = 'x',      // 'x', prompt
};

enum Prompt : std::uint8_t {
    Ready = '>',
    Done = '#',
};

constexpr int kNumberSize = 4;
// The bootloader occupies the first 8 KB of flash; programs go from there.
constexpr std::uint32_t kApplicationStart = 0x2000;
// The end of the flash of the biggest chip the ARM board carries (its HID bootloader too):
// no program reaches past it.
constexpr std::uint32_t kLargestFlashEnd = 512 * 1024;

inline void PutNumber(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < kNumberSize; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint32_t GetNumber(const std::uint8_t* in)
{
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

}  // namespace ArmBootloader
