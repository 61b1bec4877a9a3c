/*
 * Scans an image's blocks for bytes other than 0xFF and reports them as inclusive ranges. Both
 * public functions share one scan and differ only in whether an address window or a predicate
 * narrows it.
 */
#include "USB/framework/DataRanges.h"

#include <algorithm>
#include <cstdio>

#include "ProgramBlock.h"
#include "UserProgram.h"

std::string DataRange::Text() const
{
    char text[48];
    std::snprintf(text, sizeof text, "[%.6llx]-[%.6llx]", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(last));
    return text;
}

namespace {

std::vector<DataRange> Collect(const UserProgram& image, std::uint64_t from, std::uint64_t to,
                               const std::function<bool(const ProgramBlock&)>& selected)
{
    std::vector<DataRange> ranges;
    std::uint64_t previousEnd = 0;
    bool open = false;  // the last range may still grow: its blocks are contiguous so far
    for (const auto& block : image.Blocks()) {
        const std::uint64_t begin = std::max<std::uint64_t>(block->start, from);
        const std::uint64_t end =
            selected(*block) ? std::min<std::uint64_t>(block->end(), to) : begin;
        // A gap between blocks ends the range, while 0xFF bytes inside contiguous blocks are
        // bridged: data only at 0x1002 and 0x1015 in blocks 0x1000-0x100f and 0x1010-0x101f gives
        // one range, 0x1002 to 0x1015.
        open = open && block->start == previousEnd;
        previousEnd = block->end();
        for (std::uint64_t address = begin; address < end; ++address) {
            if (block->data()[address - block->start] == 0xFF) {
                continue;
            }
            if (open) {
                ranges.back().last = address;
            } else {
                ranges.push_back({address, address});
                open = true;
            }
        }
        // A block that is left out or cut short by `to` closes the range, so later data starts a
        // new one.
        open = open && end == block->end();
    }
    return ranges;
}

}  // namespace

std::vector<DataRange> DataRanges(const UserProgram& image, std::uint64_t from, std::uint64_t to)
{
    return Collect(image, from, to, [](const ProgramBlock&) { return true; });
}

std::vector<DataRange> DataRanges(const UserProgram& image,
                                  const std::function<bool(const ProgramBlock&)>& selected)
{
    return Collect(image, 0, UINT64_MAX, selected);
}
