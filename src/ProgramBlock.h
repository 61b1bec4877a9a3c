#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One block of the program image: `length` bytes from address `start`, 0xFF
// wherever nothing was written. The position and size are fixed when the image
// makes the block, so the image's order can never be broken from outside; the
// bytes can be changed freely. A block and its bytes are one allocation from the
// BlockArena.
class ProgramBlock {
public:
    static constexpr int32_t kMaxLength = 2048;

    // A block of `length` (1 to 2048) bytes, all 0xFF.
    static std::unique_ptr<ProgramBlock> Make(uint32_t start, int32_t length);
    // A block at the same place with the same bytes.
    std::unique_ptr<ProgramBlock> Copy() const;

    ProgramBlock(const ProgramBlock&) = delete;
    ProgramBlock& operator=(const ProgramBlock&) = delete;
    static void operator delete(void* block);

    bool Contains(uint64_t address) const { return address >= start && address < end; }

    const int32_t length;
    const uint32_t start;
    // One past the last byte; 64 bits wide so a block at the top of the
    // address space does not wrap to 0.
    const uint64_t end;
    // Exactly `length` bytes.
    uint8_t* const data;

private:
    ProgramBlock(uint32_t start, int32_t length, uint8_t* data);
};
