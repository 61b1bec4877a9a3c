#include "ProgramBlock.h"

#include <algorithm>
#include <new>

#include "BlockArena.h"

ProgramBlock::ProgramBlock(uint32_t blockStart, int32_t blockLength)
    : length(blockLength), start(blockStart)
{
}

std::unique_ptr<ProgramBlock> ProgramBlock::Make(uint32_t start, int32_t length)
{
    // The bytes follow the block's fields in the same allocation, carved from a slab.
    void* memory = BlockArena::Allocate(sizeof(ProgramBlock) + static_cast<size_t>(length));
    auto block = std::unique_ptr<ProgramBlock>(new (memory) ProgramBlock(start, length));
    std::fill_n(block->data(), length, uint8_t{0xFF});
    return block;
}

std::unique_ptr<ProgramBlock> ProgramBlock::Copy() const
{
    auto copy = Make(start, length);
    std::copy_n(data(), length, copy->data());
    return copy;
}

void ProgramBlock::operator delete(void* block)
{
    BlockArena::Free(block);
}
