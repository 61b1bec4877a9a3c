/*
 * Turns start and length pairs into a sorted list of half-open ranges, with quick paths for input
 * in address order and a binary search for the rest.
 */
#include "AddressRanges.h"

#include <algorithm>

void AddressRanges::Add(uint32_t start, size_t length)
{
    if (length == 0) {
        return;
    }
    // Widened before the addition, so a range reaching the top of the 32-bit space ends at
    // 0x100000000 instead of wrapping to 0.
    const Range added{start, uint64_t{start} + length};
    if (ranges_.empty() || added.start > ranges_.back().end) {
        ranges_.push_back(added);
        return;
    }
    if (added.start >= ranges_.back().start) {
        ranges_.back().end = std::max(ranges_.back().end, added.end);
        return;
    }
    // Out of order: merge with every range it overlaps or touches.
    auto first = std::lower_bound(ranges_.begin(), ranges_.end(), added.start,
                                  [](const Range& range, uint64_t value) { return range.end < value; });
    auto last = first;
    Range merged = added;
    // Touching ranges join too: adding 10..20 to 0..10 and 20..30 leaves 0..30.
    while (last != ranges_.end() && last->start <= added.end) {
        merged.start = std::min(merged.start, last->start);
        merged.end = std::max(merged.end, last->end);
        ++last;
    }
    first = ranges_.erase(first, last);
    ranges_.insert(first, merged);
}

uint64_t AddressRanges::TotalBytes() const
{
    uint64_t total = 0;
    for (const Range& range : ranges_) {
        total += range.end - range.start;
    }
    return total;
}
