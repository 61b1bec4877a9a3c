#include "ProgramBlock.h"

#include <algorithm>
#include <new>

#include "BlockArena.h"

ProgramBlock::ProgramBlock(uint32_t blockStart, int32_t blockLength, uint8_t* bytes)
    : length(blockLength),
      start(blockStart),
      end(uint64_t{blockStart} + static_cast<uint64_t>(blockLength)),
      data(bytes)
{
}

std::unique_ptr<ProgramBlock> ProgramBlock::Make(uint32_t start, int32_t length)
{
    // The bytes follow the block's fields in the same allocation, carved from a slab.
    void* memory = BlockArena::Allocate(sizeof(ProgramBlock) + static_cast<size_t>(length));
    uint8_t* bytes = static_cast<uint8_t*>(memory) + sizeof(ProgramBlock);
    std::fill_n(bytes, length, uint8_t{0xFF});
    return std::unique_ptr<ProgramBlock>(new (memory) ProgramBlock(start, length, bytes));
}

std::unique_ptr<ProgramBlock> ProgramBlock::Copy() const
{
    auto copy = Make(start, length);
    std::copy_n(data, length, copy->data);
    return copy;
}

void ProgramBlock::operator delete(void* block)
{
    BlockArena::Free(block);
}
