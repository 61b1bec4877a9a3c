#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Address ranges merged as they are added: ranges that overlap or touch become one. Records
// usually come in address order, so adding one costs a comparison with the last range.
class AddressRanges {
public:
    struct Range {
        uint64_t start;
        uint64_t end;  // one past the last address
    };

    void Add(uint32_t start, size_t length);
    // Sorted, disjoint and never touching.
    const std::vector<Range>& Ranges() const { return ranges_; }
    uint64_t TotalBytes() const;

private:
    std::vector<Range> ranges_;
};
