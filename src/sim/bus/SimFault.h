#pragma once

#include <string>
#include <vector>

// A fault injected into one wire message of a simulated board. Messages are counted per board
// from 1 in the order they arise: every write of the host and every reply of the board.
//
// Syntax of the fault= key: faults joined by '+', each KIND@N[:VALUE]:
//   drop@N          the message is lost (a write never reaches the board, a reply never comes)
//   delay@N:MS      the message takes MS ms longer (a write longer than its time-out times out)
//   truncate@N:LEN  only the first LEN bytes arrive
//   corrupt@N[:I]   byte I (default the last) arrives with all bits flipped
//   remove@N        the board is unplugged in the middle of that transfer
//   sigint@N        the process gets SIGINT (Ctrl-C) while that message moves; it arrives
//   sigterm@N       the process gets SIGTERM the same way
struct SimFault {
    enum class Kind { Drop, Delay, Truncate, Corrupt, Remove, Signal };
    Kind kind = Kind::Drop;
    long long message = 0;
    long long value = -1;  // -1 when not given; the signal's number for Signal

    // Throws std::invalid_argument naming what is wrong.
    static std::vector<SimFault> ParseList(const std::string& text);
};
