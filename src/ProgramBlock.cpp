#include "ProgramBlock.h"

#include <algorithm>

ProgramBlock::ProgramBlock(uint32_t blockStart, int32_t blockLength)
    : length(blockLength),
      start(blockStart),
      end(uint64_t{blockStart} + static_cast<uint64_t>(blockLength)),
      data(new uint8_t[static_cast<size_t>(blockLength)])
{
    std::fill_n(data.get(), length, uint8_t{0xFF});
}

ProgramBlock::ProgramBlock(const ProgramBlock& other)
    : length(other.length),
      start(other.start),
      end(other.end),
      data(new uint8_t[static_cast<size_t>(other.length)])
{
    std::copy_n(other.data.get(), length, data.get());
}
