#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/bus/SimulatedMemory.h"

// The controller of the Tilecores block system as its serial line sees it: a byte stream of
// commands ":X;\n" (init), ":Z;\n" (erase the flash), ":V" + 64 bytes + ";\n" (fill the
// next 64 bytes of the row buffer), ":U" + 4-byte address (most significant byte first) + ";\n"
// (program the 2048-byte row buffer there), ":Y;\n" (deinit). Each command is answered with ':',
// its letter, a status (0x01 done, 0x00 refused) and ";\n". It refuses, and tells its owner
// the reason (the simulated board records it as an error line), commands before init or after
// deinit, a row programmed before all 32 data
// commands came, rows outside program flash (0x1D000000-0x1D1FFFFF) and boot flash
// (0x1FC00000-0x1FC73FFF) or not on a 2048-byte boundary, and broken framing (the bytes up to
// the next ':' are dropped). Flash behaves like flash: programming only clears bits.
// Used by the simulated bus's board and by the pseudo-terminal board of the tests.
class TilecoresFirmware {
public:
    static constexpr std::uint32_t kProgramFlash = 0x1D000000;
    static constexpr std::uint32_t kProgramFlashSize = 0x200000;
    static constexpr std::uint32_t kBootFlash = 0x1FC00000;
    static constexpr std::uint32_t kBootFlashSize = 0x74000;

    // Told why the controller refuses what it was sent.
    using RefuseFunction = std::function<void(const std::string& reason)>;
    // Told of each memory an erase or a row programming changed.
    using ChangeFunction = std::function<void(const SimulatedMemory& memory)>;

    explicit TilecoresFirmware(RefuseFunction refuse, ChangeFunction changed = {});

    // Takes bytes from the line; returns the bytes the controller answers, in order.
    std::vector<std::uint8_t> Feed(std::span<const std::uint8_t> bytes);

    SimulatedMemory& ProgramFlash() { return program_; }
    SimulatedMemory& BootFlash() { return boot_; }
    // The commands taken, as their letters ("XZVV...UY").
    const std::string& Commands() const { return commands_; }

private:
    // Handles one complete command; the status byte of its answer.
    std::uint8_t Execute(char letter, std::span<const std::uint8_t> payload);
    bool Refuse(const std::string& reason);
    void Changed(const SimulatedMemory& memory);
    bool ProgramRow(std::uint32_t address);

    SimulatedMemory program_;
    SimulatedMemory boot_;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> row_;
    int rowPieces_ = 0;
    bool initialised_ = false;
    RefuseFunction refuse_;
    ChangeFunction changed_;
    std::string commands_;
};
