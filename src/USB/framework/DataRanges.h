#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ProgramBlock;
class UserProgram;

// A run of bytes [first, last] of a program image.
struct DataRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    // "[001000]-[0010ff]", as the send's warnings name addresses.
    std::string Text() const;
};

// Where the image holds data (bytes other than 0xFF, erased flash) inside [from, to): one range
// per piece of contiguous blocks, from its first data byte to its last, in address order.
// Drivers use it to find data their board cannot take.
std::vector<DataRange> DataRanges(const UserProgram& image, std::uint64_t from, std::uint64_t to);

// The same over the blocks that `selected` picks (the blocks a driver leaves out): a piece runs
// on across contiguous picked blocks.
std::vector<DataRange> DataRanges(const UserProgram& image,
                                  const std::function<bool(const ProgramBlock&)>& selected);
