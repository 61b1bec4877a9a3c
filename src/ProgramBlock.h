#pragma once

#include <cstdint>
#include <memory>

// One block of the program image: `length` bytes from address `start`, 0xFF
// wherever nothing was written. The position and size are fixed when the image
// makes the block, so the image's order can never be broken from outside; the
// bytes can be changed freely.
class ProgramBlock {
public:
    static constexpr int32_t kMaxLength = 2048;

    ProgramBlock(uint32_t start, int32_t length);
    ProgramBlock(const ProgramBlock& other);
    ProgramBlock& operator=(const ProgramBlock&) = delete;

    bool Contains(uint64_t address) const { return address >= start && address < end; }

    const int32_t length;
    const uint32_t start;
    // One past the last byte; 64 bits wide so a block at the top of the
    // address space does not wrap to 0.
    const uint64_t end;
    // Exactly `length` bytes.
    const std::unique_ptr<uint8_t[]> data;
};
