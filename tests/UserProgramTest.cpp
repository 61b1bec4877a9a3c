/*
 * Exercises UserProgram, a sparse memory image held as a sorted list of blocks aligned to the
 * block size, where an address that was not written reads as 0xFF. Tests fill it through Write or
 * by loading small files, then compare its bytes, its block shapes or its whole content with
 * values worked out by hand. Two sizes matter: blockSize shapes the blocks made by writes, while
 * requestedBlockSize takes its place when a load succeeds. Refused operations are checked for
 * their failure code and for leaving the image unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "Files/FileTypeBIN.h"
#include "Files/FileTypeHEX.h"
#include "Files/FileTypeS19.h"
#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "UserProgram.h"

namespace {

class UserProgramTest : public ::testing::Test {
protected:
    // A new image has block size 0, with which FindBlock refuses to create blocks, so the fixture
    // sets a usable size first.
    UserProgramTest() { image.blockSize = 256; }

    void Write(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        image.WriteBytes(bytes.data(), bytes.size(), address);
    }

    // Must stay declared before image: members are built in declaration order, and image takes a
    // reference to it.
    NullProgressSink progress;
    UserProgram image{progress};
};

// Values wrap after 255, so in Sequence(300) the byte at index 256 is 0 again and the last one is
// 43.
std::vector<uint8_t> Sequence(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

}  // namespace

TEST_F(UserProgramTest, NewImageIsEmpty)
{
    UserProgram fresh(progress);
    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_EQ(fresh.blockSize, 0u);
    EXPECT_EQ(fresh.requestedBlockSize, 0);
    EXPECT_EQ(fresh.transferCounter, 0);
    EXPECT_EQ(fresh.LowestAddress(), 0u);
    EXPECT_EQ(fresh.HighestAddress(), 0u);
    EXPECT_EQ(Bytes(fresh, 0x1234, 3), std::vector<uint8_t>(3, 0xFF));
}

TEST_F(UserProgramTest, WriteBytesMakesAlignedBlocksAndKeepsFillAroundTheData)
{
    const auto data = Sequence(300);
    Write(0x1F0, data);
    // The 300 bytes cover 0x1F0 to 0x31B, so they touch three 256-byte blocks, though the first
    // receives just 16 bytes and the last 28.
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x100, 256}, {0x200, 256}, {0x300, 256}}));
    EXPECT_EQ(Bytes(image, 0x1F0, 300), data);
    EXPECT_EQ(Bytes(image, 0x31B, 1), std::vector<uint8_t>{data.back()});
    EXPECT_EQ(Bytes(image, 0x100, 0xF0), std::vector<uint8_t>(0xF0, 0xFF));
    EXPECT_EQ(Bytes(image, 0x31C, 0x400 - 0x31C), std::vector<uint8_t>(0x400 - 0x31C, 0xFF));
    EXPECT_EQ(image.LowestAddress(), 0x100u);
    // The bounds are those of the blocks, not of the data: the last byte written is at 0x31B, but
    // its block ends at 0x3FF.
    EXPECT_EQ(image.HighestAddress(), 0x3FFu);
}

TEST_F(UserProgramTest, ReadBytesAcrossGapBlockGap)
{
    Write(0x200, Sequence(256, 1));
    std::vector<uint8_t> expected(16, 0xFF);
    const auto block = Sequence(256, 1);
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), 16, 0xFF);
    EXPECT_EQ(Bytes(image, 0x1F0, expected.size()), expected);
}

TEST_F(UserProgramTest, ReadBytesAtTheTopOfTheAddressSpaceGivesFill)
{
    Write(0xFFFFFFF0, Sequence(16));
    // The end of the topmost block is 2^32, which does not fit in 32 bits, so end() has to be
    // compared as a 64-bit value.
    EXPECT_EQ(image.Blocks().back()->end(), uint64_t{1} << 32);
    auto bytes = Bytes(image, 0xFFFFFFF8, 16);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), Sequence(8, 8));
    // The read runs 8 bytes past 0xFFFFFFFF; these come back as fill and do not wrap round to
    // address 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), std::vector<uint8_t>(8, 0xFF));
}

TEST_F(UserProgramTest, LaterWritesOverwriteEarlierOnes)
{
    Write(0x10, Sequence(32));
    Write(0x18, {0xAA, 0xBB});
    auto expected = Sequence(32);
    expected[8] = 0xAA;
    expected[9] = 0xBB;
    EXPECT_EQ(Bytes(image, 0x10, 32), expected);
    EXPECT_EQ(image.Blocks().size(), 1u);
}

TEST_F(UserProgramTest, FindBlockWithoutCreateChangesNothing)
{
    Write(0x400, {1});
    uint32_t offset = 77;
    EXPECT_EQ(image.FindBlock(0x100, false, &offset), nullptr);
    // A failed lookup must leave the caller's offset alone; 77 is just a marker that would show a
    // change.
    EXPECT_EQ(offset, 77u);
    EXPECT_EQ(image.Blocks().size(), 1u);
    ProgramBlock* block = image.FindBlock(0x4AB, false, &offset);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->start, 0x400u);
    EXPECT_EQ(offset, 0xABu);
}

TEST_F(UserProgramTest, BlocksStaySortedWhateverTheWriteOrder)
{
    // 4000 blocks written in random order: every byte must land and the list
    // must stay sorted, which FindBlock's binary search relies on.
    std::vector<uint32_t> starts(4000);
    for (size_t i = 0; i < starts.size(); ++i) {
        starts[i] = static_cast<uint32_t>(i * 0x300);  // gaps between the blocks
    }
    // The fixed seed repeats the same order on each run with the same library, so a failure can be
    // reproduced.
    std::shuffle(starts.begin(), starts.end(), std::mt19937(7));
    for (const uint32_t start : starts) {
        // The value comes from the block's address, so a byte that landed in the wrong block would
        // usually differ from what is expected below.
        Write(start + 5, {static_cast<uint8_t>(start >> 8)});
    }
    ASSERT_TRUE(SortedAndDisjoint(image));
    EXPECT_EQ(image.Blocks().size(), starts.size());
    for (const uint32_t start : starts) {
        EXPECT_EQ(Bytes(image, start + 5, 1)[0], static_cast<uint8_t>(start >> 8));
        EXPECT_EQ(image.FindBlock(start + 5, false)->start, start);
    }
}

TEST_F(UserProgramTest, NewBlocksAreShortenedInsteadOfOverlappingBlocksOfAnotherSize)
{
    Write(0x100, {1});
    Write(0x900, {2});
    image.blockSize = 2048;
    // With 2048-byte blocks, 0x300 belongs to the block at 0, which is cut to start at 0x200,
    // after the existing block at 0x100. The rest of the data, from 0x800 on, needs a block that
    // is cut to 256 bytes because 0x900 is taken; its last 0x100 bytes would otherwise reach into
    // that one. The data itself ends at 0x8FF, so both old blocks keep their bytes.
    Write(0x300, Sequence(0x600));  // its 2048-byte block at 0 would cover both
    ASSERT_TRUE(SortedAndDisjoint(image));
    EXPECT_EQ(Shapes(image),
              (std::vector<BlockShape>{{0x100, 256}, {0x200, 0x600}, {0x800, 256}, {0x900, 256}}));
    EXPECT_EQ(Bytes(image, 0x300, 0x600), Sequence(0x600));
    EXPECT_EQ(Bytes(image, 0x100, 1)[0], 1);
    EXPECT_EQ(Bytes(image, 0x900, 1)[0], 2);
}

TEST_F(UserProgramTest, WritesPastTheAddressSpaceAreRefused)
{
    // The second byte would lie at 2^32. The whole write is refused before a block is made, so not
    // even the first byte is stored.
    ExpectFailure(19, "UserProgram::WriteBytes", [&] { Write(0xFFFFFFFF, {1, 2}); });
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(UserProgramTest, BlockSizeOutsideOneTo2048CannotMakeBlocks)
{
    for (const uint32_t size : {0u, 2049u}) {
        image.blockSize = size;
        ExpectFailure(18, "UserProgram::FindBlock", [&] { image.FindBlock(0x100, true); });
        EXPECT_TRUE(image.IsEmpty());
    }
}

TEST_F(UserProgramTest, ClearBlocksKeepsTheSettings)
{
    Write(0x100, {1});
    image.requestedBlockSize = 512;
    image.transferCounter = 3;
    image.ClearBlocks();
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.blockSize, 256u);
    EXPECT_EQ(image.requestedBlockSize, 512);
    EXPECT_EQ(image.transferCounter, 3);
    EXPECT_EQ(Bytes(image, 0x100, 1)[0], 0xFF);
}

TEST_F(UserProgramTest, CreateFileTypeByExtension)
{
    struct Case {
        const char* name;
        const char* type;  // "" for none
    };
    const Case cases[] = {
        {"a.hex", "HEX"}, {"a.HEX", "HEX"},     {"a.Hex", "HEX"}, {"/x/y/prog.s19", "S19"},
        {"a.S19", "S19"}, {"a.bin", "BIN"},     {"a.BiN", "BIN"}, {"a.hex.bak", ""},
        {"hexfile", ""},  {"dir.hex/file", ""}, {"a.s28", "S19"}, {"a.SREC", "S19"},
        {"a.s37", "S19"}, {"a.mot", "S19"},     {"a.s2", ""},     {"", ""},
    };
    for (const Case& c : cases) {
        const auto type = image.CreateFileType(c.name);
        // CreateFileType returns null for an extension it does not know, which maps to "". The "?"
        // would reveal a type that none of the casts recognises.
        const std::string got = !type                                    ? ""
                                : dynamic_cast<FileTypeHEX*>(type.get()) ? "HEX"
                                : dynamic_cast<FileTypeS19*>(type.get()) ? "S19"
                                : dynamic_cast<FileTypeBIN*>(type.get()) ? "BIN"
                                                                         : "?";
        EXPECT_EQ(got, c.type) << c.name;
    }
}

TEST_F(UserProgramTest, UnknownExtensionFailsWithoutTouchingAnything)
{
    TempDir dir;
    Write(0x100, {1});
    image.requestedBlockSize = 256;
    // The file does not exist, yet the failure is 15 for the extension, so the name is judged
    // before the file is opened.
    ExpectFailure(15, "UserProgram::Load", [&] { image.Load(dir.File("prog.txt")); });
    ExpectFailure(15, "UserProgram::Save", [&] { image.Save(dir.File("prog.hex.bak")); });
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_EQ(image.Blocks().size(), 1u);
}

TEST_F(UserProgramTest, LoadNeedsARequestedBlockSize)
{
    TempDir dir;
    // The file is valid, so the requested size is the sole reason for the failures in the loop;
    // the same file loads once the size is 512.
    WriteFile(dir.File("p.hex"), ":0100000001FE\n:00000001FF\n");
    for (const int32_t size : {0, -1, 2049}) {
        image.requestedBlockSize = size;
        ExpectFailure(18, "UserProgram::Load", [&] { image.Load(dir.File("p.hex")); });
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.blockSize, 256u);
    }
    image.requestedBlockSize = 512;
    image.Load(dir.File("p.hex"));
    EXPECT_EQ(image.blockSize, 512u);
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0, 512}}));
}

TEST_F(UserProgramTest, LoadingASecondFileMergesAndTheSecondWins)
{
    TempDir dir;
    WriteFile(dir.File("a.hex"), HexRecord(0, 0x100, {1, 2, 3, 4}) + "\n:00000001FF\n");
    WriteFile(dir.File("b.hex"), HexRecord(0, 0x102, {0xAA, 0xBB}) + "\n" +
                                     HexRecord(0, 0x500, {0x55}) + "\n:00000001FF\n");
    image.requestedBlockSize = 256;
    image.Load(dir.File("a.hex"));
    image.Load(dir.File("b.hex"));
    // The files overlap at 0x102 and 0x103, where the second one's bytes replace 3 and 4; 0x104
    // was in neither and reads as fill.
    EXPECT_EQ(Bytes(image, 0x100, 5), (std::vector<uint8_t>{1, 2, 0xAA, 0xBB, 0xFF}));
    EXPECT_EQ(Bytes(image, 0x500, 1)[0], 0x55);
}

// A load that fails leaves the image exactly as it was, whatever the format and
// however far the file got; so a damaged file is never half sent.
TEST_F(UserProgramTest, FailedLoadLeavesTheImageAsItWas)
{
    TempDir dir;
    // Each file stores data before the line that fails it.
    const std::vector<uint8_t> data{1, 2, 3, 4};
    WriteFile(dir.File("bad.hex"),
              HexRecord(0, 0x0, data) + "\n" + HexRecord(0, 0x1000, data) + "\n:04002000010203\n");
    // The last record announces 9 bytes but holds 8, so it fails after the record at 0x200 was
    // read. That address lies inside the image's existing data, so a load that stored as it went
    // would show up.
    WriteFile(dir.File("bad.s19"), S19Record('0', 0, {}, 2) + "\n" + S19Record('3', 0x200, data) +
                                       "\nS3090000030011223344\n");
    WriteFile(dir.File("s4.s19"),
              S19Record('3', 0x300, data) + "\n" + S19Record('4', 0x10, data, 2) + "\n");
    const char* files[] = {"bad.hex", "bad.s19", "s4.s19", "missing.bin"};
    Write(0x200, Sequence(600));
    // Differs from the 256 requested below, so a failed load that had already taken over the
    // requested size would be noticed.
    image.blockSize = 512;
    const auto before = Content(image);
    for (const char* name : files) {
        image.requestedBlockSize = 256;
        EXPECT_THROW(image.Load(dir.File(name)), CorvaneException) << name;
        EXPECT_EQ(Content(image), before) << name;
        EXPECT_EQ(image.blockSize, 512u) << name;
    }
}
