#pragma once

#include <memory>
#include <optional>

#include "sim/bus/SimulatedBoard.h"
#include "sim/chips/SimulatedPic18Chip.h"

// A PIC18 USB bootloader board of kinds 1-5 (pc, volc, hlpic, tiko28, tiko40): the bootloader
// answers command packets on "\MCHP_EP1" and rewrites the chip the board carries (18F4455,
// 18F2550 or 18F2455 by kind). Keys:
//   protect=1    code protection: program memory and EEPROM read back as zeros
//   devid=N      the device id bytes read N (DEVID2 << 8 | DEVID1) instead of the chip's id
//   rev=N        revision bits 0-31 in the chip's device id (default 2)
// The run-application command is counted (StartCount); the board stays attached.
class SimulatedPicBoard : public SimulatedBoard {
public:
    SimulatedPicBoard(SimBoardOptions& options, int kind);

    SimulatedPic18Chip& Chip() { return *chip_; }
    bool Protected() const { return protected_; }
    int StartCount() const { return starts_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    // The reply to one packet, or nothing when the bootloader does not answer it.
    std::optional<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& packet);
    // Why the bootloader would not take `packet` (its length or its count byte is not one the
    // protocol defines for its command); empty when it takes it.
    static std::string Malformed(const std::vector<std::uint8_t>& packet);
    std::vector<std::uint8_t> ReadReply(const std::vector<std::uint8_t>& packet, bool eeprom);

    std::unique_ptr<SimulatedPic18Chip> chip_;
    bool protected_ = false;
    int starts_ = 0;
};
