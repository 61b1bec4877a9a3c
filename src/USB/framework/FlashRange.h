#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "USB/framework/DataRanges.h"

class UserProgram;

// The part of a chip's program memory that a driver writes, [first, end) in image addresses,
// and the data of an image that lies outside it. Drivers list such data as a warning when they
// leave it out, or refuse it before anything is sent when their board would not accept it, so
// that a program that does not fit the chip says so instead of failing on the wire.
class FlashRange {
public:
    // `what` names the range in texts and is followed by it: "the program memory is" gives
    // "the program memory is [000000]-[0557ff]".
    FlashRange(std::uint64_t first, std::uint64_t end, std::string what);

    std::uint64_t First() const { return first_; }
    std::uint64_t End() const { return end_; }
    // `what` and the range, as the texts below end.
    std::string Text() const;

    // The image's data below the range and from its end up to `limit` (above it the driver
    // has other memories), in address order.
    std::vector<DataRange> Outside(const UserProgram& image,
                                   std::uint64_t limit = UINT64_MAX) const;
    // The warning for data left out: "Data at [060000]-[0600ff] not written: " and Text().
    std::string NotWritten(const DataRange& range) const;
    // One such text per piece outside.
    std::vector<std::string> NotWritten(const UserProgram& image,
                                        std::uint64_t limit = UINT64_MAX) const;
    // Adds each of those texts to the warning list (code 20).
    void WarnNotWritten(const UserProgram& image, std::uint64_t limit = UINT64_MAX) const;
    // Raises `code` from `function` when the image holds data outside, naming the first piece
    // and the range: "data at [080000]-[08001f] does not fit: " and Text().
    void RequireInside(const UserProgram& image, int code, const char* function,
                       std::uint64_t limit = UINT64_MAX) const;

private:
    std::uint64_t first_;
    std::uint64_t end_;
    std::string what_;
};
