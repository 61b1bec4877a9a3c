#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/bus/SimulatedBoard.h"

// The ARM board's HID bootloader (kind 7): a page buffer filled by load reports and written to
// flash by a closing report, every report but "run" acknowledged with FF 00 00 00. Flash starts at
// address 0; the bootloader's own 8 KiB at the bottom are never written.
//
// Refused (no answer, an error line in the wire trace): a report that is not 65 bytes, an unknown
// command, payload bytes 8-15 that are not zero, a load whose parameter is not 0, 12, 24, 36 or
// 48, a closing report whose address is not a page's (a multiple of 256), the upper half closed
// for another page than the lower half, and a page inside the bootloader or past the flash.
//
// Half pages (chips with 128-byte pages): both closing reports of a page carry the page's
// 256-byte address; the first one writes the lower half, the next one for the same page the
// upper half.
//
// Keys: flash=BYTES (default 262144).
class SimulatedArmHidBoard : public SimulatedBoard {
public:
    static constexpr std::uint32_t kBootloaderSize = 0x2000;

    explicit SimulatedArmHidBoard(SimBoardOptions& options);

    SimulatedMemory& Flash() { return flash_; }
    bool Held() const { return held_; }
    int Started() const { return started_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    // What the firmware makes of one report: a refusal reason, or nothing and whether it answers.
    struct Outcome {
        std::string refusal;
        bool acknowledge = true;
    };

    Outcome Handle(const std::uint8_t* payload);
    Outcome Close(std::uint32_t command, std::uint32_t parameter, const std::uint8_t* data);
    std::string Program(std::uint32_t address, std::size_t count);

    SimulatedMemory flash_;
    std::array<std::uint8_t, 256> pageBuffer_;
    std::optional<std::uint32_t> lowerHalfWritten_;
    bool held_ = false;
    int started_ = 0;
};
