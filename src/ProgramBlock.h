#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One block of the program image: `length` bytes from address `start`, 0xFF
// wherever nothing was written. The position and size are fixed when the image
// makes the block, so the image's order can never be broken from outside; the
// bytes can be changed freely. A block is one allocation from the BlockArena: the
// 8 bytes of `length` and `start`, then the block's bytes.
class ProgramBlock {
public:
    static constexpr int32_t kMaxLength = 2048;

    // A block of `length` (1 to 2048) bytes, all 0xFF.
    static std::unique_ptr<ProgramBlock> Make(uint32_t start, int32_t length);
    // A block of `length` bytes holding the `count` bytes of `bytes` from byte `offset` on
    // (offset + count at most length), 0xFF elsewhere: only the bytes not given are filled.
    static std::unique_ptr<ProgramBlock> Make(uint32_t start, int32_t length, size_t offset,
                                              const uint8_t* bytes, size_t count);
    // A block at the same place with the same bytes.
    std::unique_ptr<ProgramBlock> Copy() const;

    ProgramBlock(const ProgramBlock&) = delete;
    ProgramBlock& operator=(const ProgramBlock&) = delete;
    static void operator delete(void* block);

    // One past the last byte; 64 bits wide so a block at the top of the
    // address space does not wrap to 0.
    uint64_t end() const { return uint64_t{start} + static_cast<uint64_t>(length); }
    // Exactly `length` bytes, stored right after the block.
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    bool Contains(uint64_t address) const { return address >= start && address < end(); }

    const int32_t length;
    const uint32_t start;

private:
    ProgramBlock(uint32_t start, int32_t length);
};

static_assert(sizeof(ProgramBlock) == 8, "a block's bytes follow its two fields");
