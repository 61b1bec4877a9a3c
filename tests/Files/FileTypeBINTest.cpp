/*
 * Checks raw binary files, which carry no addresses: loading puts the byte at file offset n at
 * address n, and saving writes one run from the first block's start to the last block's end. The
 * fixture gives each test its own folder and image. Tests that load set requestedBlockSize first,
 * while tests that write bytes directly set blockSize.
 */
#include <gtest/gtest.h>

#include "Files/FileTypeBIN.h"
#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "TestFiles.h"

namespace {

class FileTypeBINTest : public ::testing::Test {
protected:
    FileTypeBINTest() { image.requestedBlockSize = 256; }

    // Writing one byte creates the whole 256-byte block around it, with 0xFF in the other places.
    void Put(uint32_t address, uint8_t value)
    {
        image.blockSize = 256;
        image.WriteBytes(&value, 1, address);
    }

    TempDir dir;
    NullProgressSink progress;
    // Built from `progress`, so it must be declared after it.
    UserProgram image{progress};
};

}  // namespace

TEST_F(FileTypeBINTest, FileBytesLoadAtTheirOffsets)
{
    const auto content = RandomBytes(5000, 1);
    WriteFile(dir.File("p.bin"), AsString(content));
    image.Load(dir.File("p.bin"));
    // 5000 bytes need 20 blocks of 256, which is 5120 bytes; the last 120 stay 0xFF.
    EXPECT_EQ(image.Blocks().size(), 20u);
    EXPECT_EQ(Bytes(image, 0, 5000), content);
    EXPECT_EQ(Bytes(image, 5000, 120), std::vector<uint8_t>(120, 0xFF));

    UserProgram large(progress);
    large.requestedBlockSize = 2048;
    large.Load(dir.File("p.bin"));
    EXPECT_EQ(Shapes(large), (std::vector<BlockShape>{{0, 2048}, {2048, 2048}, {4096, 2048}}));
}

TEST_F(FileTypeBINTest, EmptyFileAddsNoBlock)
{
    WriteFile(dir.File("empty.bin"), "");
    image.Load(dir.File("empty.bin"));
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(FileTypeBINTest, LargeFileLoadsInPieces)
{
    // Bigger than one read piece.
    const auto content = RandomBytes(3 * 1024 * 1024 + 17, 2);
    WriteFile(dir.File("big.bin"), AsString(content));
    image.Load(dir.File("big.bin"));
    EXPECT_EQ(Bytes(image, 0, content.size()), content);
}

TEST_F(FileTypeBINTest, MissingFileIsFailure8)
{
    ExpectFailure(8, "FileTypeBIN::Load", [&] { image.Load(dir.File("none.bin")); });
}

TEST_F(FileTypeBINTest, SaveFillsGapsWithFFAndLeavesTheImageAlone)
{
    Put(0x100, 1);
    Put(0x200, 2);
    Put(0x500, 5);
    image.Save(dir.File("out.bin"));
    // The file starts at the lowest block, so an address maps to offset address - 0x100. The
    // blocks end at 0x5FF, giving 0x500 bytes, and 0x300..0x4FF is the gap.
    std::string expected(5 * 256, '\xFF');
    expected[0] = 1;
    expected[0x100] = 2;
    expected[0x400] = 5;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), expected);
    // Still three blocks: the gap was filled in the file, not in the image.
    EXPECT_EQ(image.Blocks().size(), 3u);
}

TEST_F(FileTypeBINTest, ImageStartingAtZeroSaves)
{
    const auto content = RandomBytes(1024, 3);
    WriteFile(dir.File("in.bin"), AsString(content));
    image.Load(dir.File("in.bin"));
    image.Save(dir.File("out.bin"));
    EXPECT_EQ(ReadFile(dir.File("out.bin")), AsString(content));
}

TEST_F(FileTypeBINTest, GapsOfAnySizeAndBlocksOfAnyLengthAreWritten)
{
    image.blockSize = 100;
    const uint8_t a = 0xA1, b = 0xB2;
    image.WriteBytes(&a, 1, 0x130);  // block 300..399
    image.blockSize = 512;
    image.WriteBytes(&b, 1, 0x4FF);  // block 1024..1535
    image.Save(dir.File("out.bin"));
    // The file covers 300..1535, with 400..1023 as the gap. Address 0x130 is 304 and lands at
    // offset 4; 0x4FF is 1279 and lands at offset 979.
    std::string expected(1536 - 300, '\xFF');
    expected[0x130 - 300] = static_cast<char>(a);
    expected[0x4FF - 300] = static_cast<char>(b);
    EXPECT_EQ(ReadFile(dir.File("out.bin")), expected);
}

TEST_F(FileTypeBINTest, EmptyImageIsFailure18AndTheOldFileStays)
{
    WriteFile(dir.File("out.bin"), "old");
    ExpectFailure(18, "FileTypeBIN::Save", [&] { image.Save(dir.File("out.bin")); });
    EXPECT_EQ(ReadFile(dir.File("out.bin")), "old");
    // No partly written or temporary file may remain beside the old one.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}
