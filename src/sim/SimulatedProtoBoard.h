#pragma once

#include <cstdint>

#include "sim/SimulatedBoard.h"

// The prototype board (kind 11) and the project board (kind 12): a PIC18F24K50 with 16 KiB of
// flash whose HID bootloader occupies the first 4 KiB. It answers nothing. Erase clears the
// flash above the bootloader; a program report writes its 32 bytes at its address, as flash does
// (bits can only be cleared), when the address is 32-byte aligned and lies above the bootloader
// and inside the flash; any other report is refused (counted).
class SimulatedProtoBoard : public SimulatedBoard {
public:
    static constexpr std::size_t kFlashSize = 16 * 1024;

    SimulatedProtoBoard(SimBoardOptions& options, int kind);

    SimulatedMemory& Flash() { return flash_; }
    bool Held() const { return held_; }
    int Started() const { return started_; }
    int Erased() const { return erased_; }
    int Refused() const { return refused_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    bool Handle(const std::uint8_t* payload);

    SimulatedMemory flash_{"flash", kFlashSize};
    bool held_ = false;
    int started_ = 0;
    int erased_ = 0;
    int refused_ = 0;
};
