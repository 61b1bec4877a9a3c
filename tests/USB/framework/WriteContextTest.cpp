/*
 * Checks how a program image is divided into program, configuration, EEPROM and extra-area parts
 * by a chip's memory map. The fixture fills in the map by hand, each test puts bytes at chosen
 * addresses, and the split then sets the lists, pointers and counts that are examined. One context
 * is split several times within a test, so each split has to replace the results of the one
 * before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "ProgramBlock.h"
#include "USB/framework/WriteContext.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

class WriteContextTest : public ::testing::Test {
protected:
    WriteContextTest()
    {
        // Expected block starts, counts and totals below rest on blocks of 256 bytes.
        image.blockSize = 256;
        // A 16F877A: program memory below 0x4000, configuration word at 0x400E, 256 EEPROM
        // bytes as 512 image bytes from 0x4200.
        chip.chipName = "16F877A";
        chip.programSize = 0x4000;
        chip.configStart = 0x400E;
        chip.configSize = 1;
        chip.eepromStart = 0x4200;
        chip.eepromSize = 0x200;
    }
    void Put(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
    {
        image.WriteBytes(bytes.data(), bytes.size(), address);
    }

    // Must stay declared before the image, which is constructed with a reference to it; members
    // are initialised in the order of declaration.
    NullProgressSink progress;
    UserProgram image{progress};
    ParseCsvFile chip;
    WriteContext context;
};

TEST_F(WriteContextTest, SplitsByTheChipsMemoryMap)
{
    Put(0x0000, {1, 2});
    Put(0x3F00, {3, 4});
    Put(0x400E, {0xFF, 0x3F});
    Put(0x4200, {7, 0});
    Put(0x4400, {9});  // past the EEPROM: not written
    // The total has 8 for each of the two 256-byte program blocks, 1 for the configuration word,
    // and 128 for the EEPROM block, whose 256 image bytes stand for half as many EEPROM bytes.
    EXPECT_EQ(context.Split(image, chip, false), 8 + 8 + 1 + 128);
    ASSERT_EQ(context.programList.size(), 2u);
    EXPECT_EQ(context.programList[1]->start, 0x3F00u);
    // The highest address is the end of the last program block, not its last byte with data, which
    // is at 0x3F01.
    EXPECT_EQ(context.highestAddress, 0x3FFFu);
    ASSERT_NE(context.configBlock, nullptr);
    EXPECT_EQ(context.configBlock->start, 0x4000u);
    EXPECT_EQ(context.eepromBlocks.size(), 1u);
    EXPECT_EQ(context.extraAreaBlock, nullptr);
    EXPECT_EQ(context.ProgramByte(0x3F01), 4);
    // An address that no block covers reads as erased memory.
    EXPECT_EQ(context.ProgramByte(0x2000), 0xFF);
    // The search goes upwards: from 0x100 the next program block is the one at 0x3F00. From 0x4000
    // there is none, since the configuration and EEPROM blocks are not in the program list.
    EXPECT_EQ(context.ProgramBlockFrom(0x100)->start, 0x3F00u);
    EXPECT_EQ(context.ProgramBlockFrom(0x4000), nullptr);
}

TEST_F(WriteContextTest, EepromIsTrimmedToItsLastByteWithData)
{
    // Only 0xFF counts as blank, so written zeros are kept: {1, 0, 2, 0} gives length 4. In the
    // third case the blank first block still counts, because data follows it in the second. In the
    // last case only the block at 0x4300 exists, so the count is 1, and the length 11 is measured
    // from that block's own start.
    const struct {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> puts;
        int count;
        int lastLength;
    } cases[] = {
        {{{0x4200, {0xFF, 0xFF}}}, 0, 0},                              // blank: skipped
        {{{0x4200, {1, 0, 2, 0}}, {0x4300, {0xFF}}}, 1, 4},            // trailing blank block
        {{{0x4200, {0xFF}}, {0x4300, {0xFF, 0xFF, 0x00}}}, 2, 3},      // data in the last
        {{{0x4300, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}}}, 1, 11},
    };
    for (const auto& c : cases) {
        image.ClearBlocks();
        for (const auto& [address, bytes] : c.puts) {
            Put(address, bytes);
        }
        context.Split(image, chip, false);
        EXPECT_EQ(context.eepromBlockCount, c.count);
        EXPECT_EQ(context.lastEepromLength, c.lastLength);
    }
}

TEST_F(WriteContextTest, ConfigurationIsFoundOnlyNearItsAddress)
{
    Put(0x0000, {1});
    context.Split(image, chip, false);
    EXPECT_EQ(context.configBlock, nullptr);  // the configuration section is skipped

    // A PIC18: the block of 0x300000 holds the configuration, the ID block is the extra area.
    chip.chipName = "18F4550";
    chip.programSize = 0x8000;
    chip.configStart = 0x300000;
    chip.configSize = 7;
    chip.eepromStart = 0xF00000;
    chip.eepromSize = 0x100;
    chip.extraAreaStart = 0x200000;
    Put(0x200000, {1});
    Put(0x300000, {2});
    // 8 for the one program block and 7 for the configuration; the extra-area block is found but
    // adds nothing to the total.
    EXPECT_EQ(context.Split(image, chip, true), 8 + 7);
    ASSERT_NE(context.configBlock, nullptr);
    EXPECT_EQ(context.configBlock->start, 0x300000u);
    ASSERT_NE(context.extraAreaBlock, nullptr);
    EXPECT_EQ(context.extraAreaBlock->start, 0x200000u);
    EXPECT_EQ(context.programList.size(), 1u);
}

TEST_F(WriteContextTest, MoreEepromBlocksThanAWriteCarriesAreRefused)
{
    chip.eepromSize = 0xFFFF;
    // 65 blocks end at 0x8300, well inside the enlarged EEPROM, so it is the number of blocks that
    // is refused and not their addresses. The byte put in each is 0 because a blank 0xFF would be
    // trimmed away.
    for (std::uint32_t b = 0; b < 65; ++b) {
        Put(0x4200 + b * 256, {0});
    }
    ExpectFailure(18, "USBPPPDriver::WriteChip", [&] { context.Split(image, chip, false); });
    image.ClearBlocks();
    for (std::uint32_t b = 0; b < 64; ++b) {
        Put(0x4200 + b * 256, {0});
    }
    context.Split(image, chip, false);
    EXPECT_EQ(context.eepromBlockCount, 64);
}

}  // namespace
