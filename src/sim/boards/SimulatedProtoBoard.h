#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/bus/SimulatedBoard.h"

// The prototype board (kind 11) and the project board (kind 12): a PIC18F24K50 with 16 KiB of
// flash whose HID bootloader occupies the first 4 KiB. It answers nothing. Erase clears the
// flash above the bootloader; a program report writes its 32 bytes at its address, as flash does
// (bits can only be cleared). After an erase the program reports must come in order, from
// 0x1000 up by 32.
//
// Refused (an error line in the wire trace, nothing written): a report that is not 65 bytes, an
// unknown command, a command report whose bytes 2-64 are not 0, a program report before an
// erase, with a count other than 32, with padding bytes 7-32 that are not 0xFF, at an address
// other than the next one, or outside the flash.
class SimulatedProtoBoard : public SimulatedBoard {
public:
    static constexpr std::size_t kFlashSize = 16 * 1024;

    SimulatedProtoBoard(SimBoardOptions& options, int kind);

    SimulatedMemory& Flash() { return flash_; }
    bool Held() const { return held_; }
    int Started() const { return started_; }
    int Erased() const { return erased_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    // Why the board refuses the report's payload; empty when it takes it.
    std::string Handle(const std::uint8_t* payload);
    std::string Program(const std::uint8_t* payload);

    SimulatedMemory flash_{"flash", kFlashSize};
    bool held_ = false;
    int started_ = 0;
    int erased_ = 0;
    // The address the next program report must carry; none before the first erase.
    std::optional<std::uint32_t> nextAddress_;
};
