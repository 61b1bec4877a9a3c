#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/bus/SimulatedBoard.h"

// The ARM board's USB bootloader (armboot, kind 8) over a 256 KB flash whose first 8 KB hold the
// bootloader. It reads the byte stream of "\PIPE00" and answers on "\PIPE01":
//   's' -> '>', count -> '>' (or '!' when the program does not fit), then count program bytes,
//          stored from 0x2000 after the pages they cover are erased;
//   'R' -> '>', count -> '>' (or '!'), then the count bytes from 0x2000 and '#';
//   'x' -> '#', then the board leaves its bootloader (counted by StartCount): once the host has
//          read the '#' it is gone from the bus, and with reappear=MS it comes back that long
//          after as its application (a HID device no driver takes), not as a bootloader.
// Refused (an error line in the wire trace): a command letter it does not know (no answer) and
// a count larger than the flash above the bootloader (answered '!').
// Keys: chunk=N sends read-back data in pieces of N bytes (default: one piece);
// reappear=MS (default: the application never shows up).
class SimulatedArmBoard : public SimulatedBoard {
public:
    static constexpr std::uint16_t kProductId = 0x0100;
    // The product id the started application shows.
    static constexpr std::uint16_t kApplicationProductId = 0x0101;
    static constexpr std::size_t kFlashSize = 256 * 1024;
    static constexpr std::size_t kPageSize = 256;

    explicit SimulatedArmBoard(SimBoardOptions& options);

    SimulatedMemory& Flash() { return flash_; }
    int StartCount() const { return starts_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    enum class State { Command, Number, Data };

    void Consume(std::uint8_t byte);
    void NumberComplete(std::uint32_t count);
    void Answer(std::vector<std::uint8_t> bytes);

    SimulatedMemory flash_{"flash", kFlashSize};
    std::size_t chunk_ = 0;
    std::optional<int> reappearMs_;
    int starts_ = 0;

    State state_ = State::Command;
    std::uint8_t command_ = 0;
    std::vector<std::uint8_t> number_;
    std::size_t writeAt_ = 0;
    std::size_t remaining_ = 0;
};
