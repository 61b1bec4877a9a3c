#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reassembles frames (see BlockFrame) from bytes as they arrive, for the receiving side: the
// boards' firmware and the robot link. An unescaped 0x01 (re)starts a frame, an unescaped 0x10
// escapes the next byte and an unescaped 0x04 ends it. A frame counts only when it holds at
// least one payload byte and the two CRC bytes and the CRC matches; a damaged or overlong frame
// is dropped and counted. Bytes outside a frame are ignored.
class BlockFrameDecoder {
public:
    // Frames longer than this (unescaped, CRC included) are dropped.
    static constexpr std::size_t kMaxFrame = 1024;

    // Takes one byte; true when it completed a good frame, whose payload (without the CRC) is
    // then in Payload() until the next byte.
    bool Feed(std::uint8_t byte);
    const std::vector<std::uint8_t>& Payload() const { return payload_; }

    // Whether a frame has started and not ended yet.
    bool InFrame() const { return inFrame_; }
    // Forgets a frame in progress.
    void Reset();
    // Frames dropped for a wrong CRC, too few bytes or too many.
    int DamagedFrames() const { return damaged_; }

private:
    bool Finish();

    std::vector<std::uint8_t> payload_;
    bool inFrame_ = false;
    bool escaped_ = false;
    bool overflow_ = false;
    int damaged_ = 0;
};
