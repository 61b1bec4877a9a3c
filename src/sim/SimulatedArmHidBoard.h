#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/SimulatedBoard.h"

// The ARM board's HID bootloader (kind 7): a page buffer filled by load reports and written to
// flash by a closing report, every report but "run" acknowledged with FF 00 00 00. Flash starts at
// address 0; the bootloader's own 8 KiB at the bottom are never written. A closing report for a
// page outside the flash, or inside the bootloader, is acknowledged and ignored (counted). A
// report the firmware cannot make sense of gets no answer.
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
    int IgnoredPages() const { return ignoredPages_; }
    // Reports refused (no answer) because the firmware could not make sense of them.
    int Refused() const { return refused_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    enum class Answer { Acknowledge, Silence, Refuse };

    Answer Handle(const std::uint8_t* payload);
    void Program(std::uint32_t address, std::size_t count);

    SimulatedMemory flash_;
    std::array<std::uint8_t, 256> pageBuffer_;
    std::optional<std::uint32_t> lowerHalfWritten_;
    bool held_ = false;
    int started_ = 0;
    int ignoredPages_ = 0;
    int refused_ = 0;
};
