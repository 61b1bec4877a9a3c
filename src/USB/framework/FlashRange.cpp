/*
 * Compares an image's data with the half-open range a driver writes. Outside does the search, and
 * both policies build on it: WarnNotWritten turns each piece into a warning and carries on, while
 * RequireInside raises a failure at the first piece. Only the texts use inclusive ends.
 */
#include "USB/framework/FlashRange.h"

#include <utility>

#include "USB/framework/CorvaneException.h"
#include "USB/framework/WarningList.h"

FlashRange::FlashRange(std::uint64_t first, std::uint64_t end, std::string what)
    : first_(first), end_(end), what_(std::move(what))
{
}

// The end is exclusive but shown inclusive, so [0, 0x55800) prints as [000000]-[0557ff]; testing
// for empty first keeps `end_ - 1` from wrapping when the end is 0.
std::string FlashRange::Text() const
{
    // A chip line without program memory gives an empty range.
    return what_ + " " + (end_ > first_ ? DataRange{first_, end_ - 1}.Text() : "empty");
}

std::vector<DataRange> FlashRange::Outside(const UserProgram& image, std::uint64_t limit) const
{
    // This part ignores `limit`, which bounds only the search above the range. With `end_` equal
    // to `limit` there is nothing above to look for.
    std::vector<DataRange> outside = DataRanges(image, 0, first_);
    if (end_ < limit) {
        const std::vector<DataRange> above = DataRanges(image, end_, limit);
        outside.insert(outside.end(), above.begin(), above.end());
    }
    return outside;
}

std::string FlashRange::NotWritten(const DataRange& range) const
{
    return "Data at " + range.Text() + " not written: " + Text();
}

std::vector<std::string> FlashRange::NotWritten(const UserProgram& image,
                                                std::uint64_t limit) const
{
    std::vector<std::string> texts;
    for (const DataRange& range : Outside(image, limit)) {
        texts.push_back(NotWritten(range));
    }
    return texts;
}

void FlashRange::WarnNotWritten(const UserProgram& image, std::uint64_t limit) const
{
    for (const std::string& text : NotWritten(image, limit)) {
        AddWarning(20, text);
    }
}

void FlashRange::RequireInside(const UserProgram& image, int code, const char* function,
                               std::uint64_t limit) const
{
    const std::vector<DataRange> outside = Outside(image, limit);
    if (!outside.empty()) {
        CORVANE_FAIL_DETAIL(code, function,
                            "data at " + outside.front().Text() + " does not fit: " + Text());
    }
}
