#pragma once

#include "sim/bus/SimulatedBoard.h"

// A board without a product behind it, for testing the bus, the helpers and the scheduler.
// Keys: class=pipe|arm|winusb|kx210v9|hid|com (default pipe; winusb is the KX330's interface
// class, kx210v9 the KX210 v9's), pid=N (default 0x0FFF), vid=N (default
// 0x12BF), description=TEXT. It holds a 256-byte memory "memory" and answers every message:
//   'W' a d...  stores d... at a and answers 'K'
//   'R' a n     answers the n bytes from a
//   'Z' ms      resets: gone at once, back after ms milliseconds under a new path; no answer
//   otherwise   answers the same bytes (echo)
// Pipes answer on the IN endpoint, HID boards with a 65-byte report (the message after the
// report id), COM boards on the byte stream.
class SimulatedTestBoard : public SimulatedBoard {
public:
    explicit SimulatedTestBoard(SimBoardOptions& options);

    SimulatedMemory& Memory() { return memory_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& message);

    SimulatedMemory memory_{"memory", 256};
};
