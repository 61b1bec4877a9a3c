/*
 * Checks which image data lies outside an address window and how that data is worded for the user.
 * Each test puts bytes into a test image, asks for the ranges, and compares their text form, whose
 * last address is inclusive. One window is used for listing, for the "not written" messages and
 * for the exception, so its description has to read well in each sentence. The last test covers
 * the range builder directly, with a predicate that picks blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "ProgramBlock.h"
#include "USB/PicTestSupport.h"
#include "USB/framework/FlashRange.h"

// What an image holds outside the memory a driver writes: pieces below it and above it (up
// to a limit), erased bytes not counted, contiguous blocks as one piece.
namespace {

std::vector<std::string> Texts(const std::vector<DataRange>& ranges)
{
    std::vector<std::string> texts;
    for (const DataRange& range : ranges) {
        texts.push_back(range.Text());
    }
    return texts;
}

TEST(FlashRangeTest, FindsTheDataOutsideAndNamesIt)
{
    TestImage image;
    std::vector<std::uint8_t> erasedThenData(0x120, 0xFF);
    erasedThenData[0x110] = 1;
    // The window's end is exclusive: 0x5FF0 plus 0x20 bytes reaches 0x600F, so only 0x6000 to
    // 0x600F counts as outside. In the erased piece the one byte that is not 0xFF sits at 0x6400 +
    // 0x110 = 0x6510, which gives a range of a single address.
    image.Put(0x0700, Pattern(0x20, 1))      // below
        .Put(0x0800, Pattern(0x40, 2))       // inside
        .Put(0x5FF0, Pattern(0x20, 3))       // across the end: its upper half is outside
        .Put(0x6400, erasedThenData)         // erased bytes before data over two blocks
        .Put(0x300000, Pattern(14, 4));      // above the limit below
    const FlashRange flash(0x800, 0x6000, "the bootloader writes program memory");
    EXPECT_EQ(flash.Text(), "the bootloader writes program memory [000800]-[005fff]");
    EXPECT_EQ(Texts(flash.Outside(image.image)),
              (std::vector<std::string>{"[000700]-[00071f]", "[006000]-[00600f]",
                                        "[006510]-[006510]", "[300000]-[30000d]"}));
    // The limit cuts off only what lies above it, so the piece at 0x300000 goes and the one below
    // the window stays.
    EXPECT_EQ(Texts(flash.Outside(image.image, 0x200000)),
              (std::vector<std::string>{"[000700]-[00071f]", "[006000]-[00600f]",
                                        "[006510]-[006510]"}));
    EXPECT_EQ(flash.NotWritten(image.image, 0x6400).front(),
              "Data at [000700]-[00071f] not written: the bootloader writes program memory "
              "[000800]-[005fff]");
    const CorvaneException failure =
        FailureOf([&] { flash.RequireInside(image.image, 18, "Driver::WriteChip"); });
    EXPECT_EQ(failure.code, 18);
    EXPECT_EQ(failure.functionName, "Driver::WriteChip");
    EXPECT_EQ(failure.detail,
              "data at [000700]-[00071f] does not fit: the bootloader writes program memory "
              "[000800]-[005fff]");

    TestImage inside;
    inside.Put(0x0800, Pattern(0x40, 2));
    EXPECT_NO_THROW(flash.RequireInside(inside.image, 18, "Driver::WriteChip"));
    EXPECT_TRUE(flash.NotWritten(inside.image).empty());
    // Start equal to end means no memory at all, and the text says "empty" instead of printing a
    // range that ends before it starts.
    EXPECT_EQ(FlashRange(0, 0, "the program memory is").Text(), "the program memory is empty");
}

TEST(FlashRangeTest, DataOfPickedBlocksRunsOnAcrossContiguousOnes)
{
    TestImage image;
    image.Put(0x0000, Pattern(0x300, 1)).Put(0x0400, Pattern(0x10, 2));
    // Leaving out the block at 0x0100 splits the 0x300 contiguous bytes in two. With each block
    // picked, below, they join into one range again, while the gap before 0x0400 still separates.
    const auto picked = DataRanges(image.image, [](const ProgramBlock& block) {
        return block.start != 0x0100;
    });
    EXPECT_EQ(Texts(picked), (std::vector<std::string>{"[000000]-[0000ff]", "[000200]-[0002ff]",
                                                       "[000400]-[00040f]"}));
    EXPECT_EQ(Texts(DataRanges(image.image, [](const ProgramBlock&) { return true; })),
              (std::vector<std::string>{"[000000]-[0002ff]", "[000400]-[00040f]"}));
}

}  // namespace
