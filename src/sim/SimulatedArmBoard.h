#pragma once

#include <cstdint>
#include <vector>

#include "sim/SimulatedBoard.h"

// The ARM board's USB bootloader (armboot, kind 8) over a 256 KB flash whose first 8 KB hold the
// bootloader. It reads the byte stream of "\PIPE00" and answers on "\PIPE01":
//   's' -> '>', count -> '>' (or '!' when the program does not fit), then count program bytes,
//          stored from 0x2000 after the pages they cover are erased;
//   'R' -> '>', count -> '>' (or '!'), then the count bytes from 0x2000 and '#';
//   'x' -> '#' (the program is started: counted by StartCount; the board stays attached);
//   any other letter -> '?'.
// Key: chunk=N sends read-back data in pieces of N bytes (default: one piece).
class SimulatedArmBoard : public SimulatedBoard {
public:
    static constexpr std::uint16_t kProductId = 0x0100;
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
    int starts_ = 0;

    State state_ = State::Command;
    std::uint8_t command_ = 0;
    std::vector<std::uint8_t> number_;
    std::size_t writeAt_ = 0;
    std::size_t remaining_ = 0;
};
