/*
 * Makes program blocks whose fields and bytes share one piece of arena memory, and gives that
 * memory back when the owning pointer deletes the block.
 */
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
    return Make(start, length, 0, nullptr, 0);
}

std::unique_ptr<ProgramBlock> ProgramBlock::Make(uint32_t start, int32_t length, size_t offset,
                                                 const uint8_t* bytes, size_t count)
{
    // The bytes follow the block's fields in the same allocation, carved from a slab.
    void* memory = BlockArena::Allocate(sizeof(ProgramBlock) + static_cast<size_t>(length));
    // The unique_ptr deletes through the class's own operator delete, which matches the arena
    // allocation.
    auto block = std::unique_ptr<ProgramBlock>(new (memory) ProgramBlock(start, length));
    uint8_t* const data = block->data();
    // With length 16, offset 4 and count 8, bytes 0 to 3 and 12 to 15 become 0xFF.
    std::fill_n(data, offset, uint8_t{0xFF});
    std::copy_n(bytes, count, data + offset);
    std::fill(data + offset + count, data + length, uint8_t{0xFF});
    return block;
}

std::unique_ptr<ProgramBlock> ProgramBlock::Copy() const
{
    return Make(start, length, 0, data(), static_cast<size_t>(length));
}

void ProgramBlock::operator delete(void* block)
{
    BlockArena::Free(block);
}
