/*
 * Checks Intel HEX files in both directions: record addresses and types on loading, refusal of
 * damaged files as a whole, and the exact text that saving produces. The fixture's Load writes the
 * given text to p.hex and reads it into the image, while Save writes out.hex and returns its text,
 * so most tests compare strings or image bytes. Several save tests then load out.hex into a second
 * image to show that nothing was lost. The recording sink keeps the progress calls of whichever
 * image was given it.
 */
#include <gtest/gtest.h>

#include "Files/FileTypeHEX.h"
#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "RecordText.h"
#include "RecordingProgressSink.h"
#include "TestFiles.h"

namespace {

// Has no line end: saved files stop right after this record, and loading accepts it both with and
// without one.
const std::string kEnd = ":00000001FF";

class FileTypeHEXTest : public ::testing::Test {
protected:
    // Load takes its block size from this field, so it must be set before the first Load.
    FileTypeHEXTest() { image.requestedBlockSize = 256; }

    void Load(const std::string& content)
    {
        WriteFile(dir.File("p.hex"), content);
        image.Load(dir.File("p.hex"));
    }

    std::string Save()
    {
        image.Save(dir.File("out.hex"));
        return ReadFile(dir.File("out.hex"));
    }

    TempDir dir;
    // Declared before `image`, which is constructed from it.
    RecordingProgressSink progress;
    UserProgram image{progress};
};

std::vector<uint8_t> Fill(size_t count, uint8_t value = 0xFF)
{
    return std::vector<uint8_t>(count, value);
}

}  // namespace

TEST_F(FileTypeHEXTest, ExtendedLinearAddressGivesTheUpperBits)
{
    const std::vector<uint8_t> config{0x00, 0x24, 0x1F, 0x1E, 0xFF, 0x81, 0x85,
                                      0xFF, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};
    // Type 04 carries the upper 16 address bits: 0x0030 gives the base 0x300000, to which each
    // record's own 16-bit address is added.
    Load(":020000040030CA\n" + HexRecord(0, 0x0000, config) + "\n" + kEnd + "\n");
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x300000, 256}}));
    EXPECT_EQ(Bytes(image, 0x300000, 14), config);
    EXPECT_EQ(Bytes(image, 0x30000E, 2), Fill(2));
}

TEST_F(FileTypeHEXTest, ExtendedSegmentAddressIsSegmentTimes16)
{
    // Segment 0x1000 times 16 is 0x10000, and the record's 0x0010 makes it 0x10010. The block
    // starts at 0x10000 because block starts are multiples of the block size.
    Load(":020000021000EC\n" + HexRecord(0, 0x0010, {1, 2}) + "\n" + kEnd);
    EXPECT_EQ(Bytes(image, 0x10010, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x10000, 256}}));
}

TEST_F(FileTypeHEXTest, StartAddressRecordsAreIgnored)
{
    // Types 03 and 05 hold a start address, not data, so no block may appear for 0x1234 or 0x2000.
    Load(HexRecord(0, 0x100, {7}) + "\n" + HexRecord(3, 0, {0, 0, 0x12, 0x34}) + "\n" +
         HexRecord(5, 0, {0, 0, 0x20, 0}) + "\n" + kEnd + "\n");
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x100, 256}}));
    EXPECT_EQ(Bytes(image, 0x100, 1)[0], 7);
}

TEST_F(FileTypeHEXTest, LowerCaseDigitsCrLfBlankLinesAndTrailingSpaceAreAccepted)
{
    // The line of three spaces is skipped like an empty one. Spaces are accepted only at the end
    // of a record: a leading space is one of the refused cases in DamagedFilesAreRefusedWhole.
    Load("\r\n:0401000001020304f1\r\n\r\n   \n" + HexRecord(0, 0x104, {5}) + "  \r\n" + kEnd +
         "\r\n\n");
    EXPECT_EQ(Bytes(image, 0x100, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(FileTypeHEXTest, LinesAfterTheEndRecordAreNeverRead)
{
    Load(HexRecord(0, 0x100, {1}) + "\n" + kEnd + "\nthis is not a record\n" +
         HexRecord(0, 0x200, {2}));
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x100, 256}}));
}

TEST_F(FileTypeHEXTest, RecordsSpanningBlocksAndOutOfOrderLandAtTheirAddresses)
{
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    // The first record covers 0x2F0..0x30F, so 16 bytes go to block 0x200 and 16 to block 0x300.
    // The second lies lower, yet its block must come first in the image.
    Load(HexRecord(0, 0x2F0, data) + "\n" + HexRecord(0, 0x010, {9}) + "\n" + kEnd);
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x000, 256}, {0x200, 256}, {0x300, 256}}));
    EXPECT_EQ(Bytes(image, 0x2F0, 32), data);
    EXPECT_EQ(Bytes(image, 0x10, 1)[0], 9);
}

// Consecutive records reach the image together; whatever the grouping, a later record wins
// over an earlier one, and records that only meet across the top of the address space stay
// apart.
TEST_F(FileTypeHEXTest, LaterRecordsWinInFileOrderAndTheTopOfTheAddressSpaceEndsARun)
{
    // 600 records of 16 bytes form one run of 9600 bytes, 0x0000..0x257F. `expected` is patched in
    // the same order as the text, so it holds what the last record for each address wrote.
    std::vector<uint8_t> expected(600 * 16);
    std::string text;
    for (size_t record = 0; record < 600; ++record) {
        const std::vector<uint8_t> data = RandomBytes(16, static_cast<uint32_t>(record));
        std::copy(data.begin(), data.end(), expected.begin() + 16 * record);
        text += HexRecord(0, static_cast<uint16_t>(16 * record), data) + "\n";
    }
    // Back into the middle of the run, then on from there with a record of another length.
    text += HexRecord(0, 0x100, Fill(16, 0xAA)) + "\n" + HexRecord(0, 0x110, Fill(3, 0xBB)) + "\n";
    std::fill_n(expected.begin() + 0x100, 16, 0xAA);
    std::fill_n(expected.begin() + 0x110, 3, 0xBB);
    // The last 16 bytes below 4 GiB, then address 0 again.
    text += ":02000004FFFFFC\n" + HexRecord(0, 0xFFF0, Fill(16, 0xCC)) + "\n" +
            ":020000040000FA\n" + HexRecord(0, 0x0000, Fill(2, 0xDD)) + "\n" + kEnd;
    std::fill_n(expected.begin(), 2, 0xDD);
    Load(text);
    EXPECT_EQ(Bytes(image, 0, expected.size()), expected);
    EXPECT_EQ(Bytes(image, 0xFFFFFFF0, 16), Fill(16, 0xCC));
    EXPECT_EQ(image.HighestAddress(), 0xFFFFFFFF);
}

// Every kind of damage refuses the whole file with failure 13 and loads nothing.
TEST_F(FileTypeHEXTest, DamagedFilesAreRefusedWhole)
{
    const std::string good = HexRecord(0, 0x100, {1, 2, 3, 4}) + "\n";
    struct Case {
        const char* what;
        std::string content;
        // ParseRecord reports faults visible within one line and HexVal a bad digit. Load reports
        // what needs more than the line itself: a missing end record, or an address formed with an
        // earlier address record.
        const char* function;
    };
    // Most rows put a valid record before the fault, so an image left empty shows that the earlier
    // data was dropped too.
    const Case cases[] = {
        {"checksum error", good + ":0401040001020304EA\n" + kEnd, "FileTypeHEX::ParseRecord"},
        {"length field larger than the line", good + ":0501040001020304E8\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
        {"length field smaller than the line", good + ":0301040001020304EC\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
        {"line without colon", good + "0401040001020304EE\n" + kEnd, "FileTypeHEX::ParseRecord"},
        {"leading space", good + " " + HexRecord(0, 0x104, {1}) + "\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
        {"short line", good + ":00000001\n" + kEnd, "FileTypeHEX::ParseRecord"},
        {"odd number of digits", good + ":0401040001020304EE0\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
        {"non-hex digit", good + ":04010400010G0304EE\n" + kEnd, "FileTypeHEX::HexVal"},
        {"unknown record type 06", good + HexRecord(6, 0, {}) + "\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
        {"record type 10 (only its second digit is valid)",
         good + HexRecord(0x10, 0x104, {1}) + "\n" + kEnd, "FileTypeHEX::ParseRecord"},
        {"extended address of one byte", good + HexRecord(4, 0, {1}) + "\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
        {"no end record", good, "FileTypeHEX::Load"},
        {"empty file", "", "FileTypeHEX::Load"},
        {"data past 4 GiB", ":02000004FFFFFC\n" + HexRecord(0, 0xFFFE, {1, 2, 3}) + "\n" + kEnd,
         "FileTypeHEX::Load"},
        {"line longer than any record", good + ":" + std::string(600, '0') + "\n" + kEnd,
         "FileTypeHEX::ParseRecord"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's Load overwrites p.hex each time, and the image can be reused because a
        // refused file leaves it empty.
        ExpectFailure(13, c.function, [&] { Load(c.content); });
        EXPECT_TRUE(image.IsEmpty());
    }
}

TEST_F(FileTypeHEXTest, MissingFileOrFolderIsFailure8)
{
    ExpectFailure(8, "FileTypeHEX::Load", [&] { image.Load(dir.File("none.hex")); });
    // A folder exists under that name but cannot be read as a file, so it gives the same failure
    // as a missing file.
    std::filesystem::create_directory(dir.File("folder.hex"));
    ExpectFailure(8, "FileTypeHEX::Load", [&] { image.Load(dir.File("folder.hex")); });
}

TEST_F(FileTypeHEXTest, LoadReportsTheFilePositionThenZero)
{
    // Address records report no progress of their own.
    const std::string content =
        HexRecord(0, 0x100, {1}) + "\n:020000040000FA\n" + HexRecord(0, 0x101, {2}) + "\n" + kEnd;
    Load(content);
    EXPECT_EQ(progress.rangeLow, 0);
    EXPECT_EQ(progress.rangeHigh, static_cast<int32_t>(content.size()));
    // A data record of one byte is 13 characters plus the line end, so the first ends at 14. The
    // address record takes 16 more without a report, and the second data record ends at 30 + 14 =
    // 44. The final 0 resets the display.
    EXPECT_EQ(progress.positions, (std::vector<int32_t>{14, 44, 0}));
}

TEST_F(FileTypeHEXTest, SaveWritesSixteenByteRecordsAndExtendedAddressesWhereTheUpperBitsChange)
{
    image.blockSize = 256;
    std::vector<uint8_t> a(256), b(256), c(256);
    for (int i = 0; i < 256; ++i) {
        a[i] = static_cast<uint8_t>(i);
        b[i] = static_cast<uint8_t>(255 - i);
        c[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    image.WriteBytes(a.data(), a.size(), 0x1F000);
    image.WriteBytes(b.data(), b.size(), 0x1F100);
    image.WriteBytes(c.data(), c.size(), 0x20000);
    // The upper address bits are 0x0001 for the first two blocks, so they share one address
    // record; a new one comes only at 0x20000.
    std::string expected = ":020000040001F9\r\n";
    for (int i = 0; i < 16; ++i) {
        expected += HexRecord(0, 0xF000 + 16 * i,
                              std::vector<uint8_t>(a.begin() + 16 * i, a.begin() + 16 * i + 16)) +
                    "\r\n";
    }
    for (int i = 0; i < 16; ++i) {
        expected += HexRecord(0, 0xF100 + 16 * i,
                              std::vector<uint8_t>(b.begin() + 16 * i, b.begin() + 16 * i + 16)) +
                    "\r\n";
    }
    expected += ":020000040002F8\r\n";
    for (int i = 0; i < 16; ++i) {
        expected += HexRecord(0, 16 * i,
                              std::vector<uint8_t>(c.begin() + 16 * i, c.begin() + 16 * i + 16)) +
                    "\r\n";
    }
    expected += kEnd;  // no line end after the end record
    EXPECT_EQ(Save(), expected);
    // Saving counts blocks, not bytes: three blocks give positions 0, 1 and 2, then the reset to
    // 0.
    EXPECT_EQ(progress.rangeHigh, 3);
    EXPECT_EQ(progress.positions, (std::vector<int32_t>{0, 1, 2, 0}));
}

TEST_F(FileTypeHEXTest, ConfigurationBlockIsOneFourteenByteRecord)
{
    image.blockSize = 256;
    const std::vector<uint8_t> config{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    image.WriteBytes(config.data(), config.size(), 0x300000);
    // The block is 256 bytes long, but at 0x300000 only its first 14 bytes are written when the
    // rest is still 0xFF.
    EXPECT_EQ(Save(), ":020000040030CA\r\n" + HexRecord(0, 0, config) + "\r\n" + kEnd);
}

TEST_F(FileTypeHEXTest, ConfigurationBlockWithMoreDataIsWrittenWhole)
{
    image.blockSize = 256;
    const uint8_t extra = 0x42;
    // Offset 0x20 lies beyond those 14 bytes, so the short form would lose this byte and the whole
    // block must be written.
    image.WriteBytes(&extra, 1, 0x300020);
    const std::string text = Save();
    EXPECT_NE(text.find(HexRecord(0, 0x20,
                                  {0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
              std::string::npos);
    UserProgram reloaded(progress);
    reloaded.requestedBlockSize = 256;
    reloaded.Load(dir.File("out.hex"));
    EXPECT_EQ(Content(reloaded), Content(image));
}

TEST_F(FileTypeHEXTest, RecordsNeverCrossASixtyFourKiBBoundary)
{
    // Blocks of 1000 bytes are not aligned to 64 KiB: the block at 0xFDE8 runs into 0x10000.
    image.blockSize = 1000;
    const std::vector<uint8_t> data(1000, 0x11);
    image.WriteBytes(data.data(), data.size(), 0xFDE8);
    // From 0xFDE8 to 0x10000 there are 536 bytes: 33 records of 16, then one of only 8 at 0xFFF8.
    // The address record follows, and full records start again at 0x0000.
    const std::string text = Save();
    EXPECT_NE(
        text.find(HexRecord(0, 0xFFF8, std::vector<uint8_t>(8, 0x11)) + "\r\n:020000040001F9\r\n" +
                  HexRecord(0, 0x0000, std::vector<uint8_t>(16, 0x11))),
        std::string::npos);
    UserProgram reloaded(progress);
    reloaded.requestedBlockSize = 1000;
    reloaded.Load(dir.File("out.hex"));
    EXPECT_EQ(Bytes(reloaded, 0xFDE8, 1000), data);
}

TEST_F(FileTypeHEXTest, EmptyImageIsFailure18AndNoFileIsWritten)
{
    ExpectFailure(18, "FileTypeHEX::Save", [&] { image.Save(dir.File("out.hex")); });
    EXPECT_TRUE(dir.Entries().empty());
    // The second attempt shows that an existing file survives the refusal unchanged.
    WriteFile(dir.File("out.hex"), "keep me");
    ExpectFailure(18, "FileTypeHEX::Save", [&] { image.Save(dir.File("out.hex")); });
    EXPECT_EQ(ReadFile(dir.File("out.hex")), "keep me");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.hex"});
}

TEST_F(FileTypeHEXTest, UnwritableTargetIsFailure8)
{
    image.blockSize = 256;
    // Creates a block filled with 0xFF; with an empty image the save would give failure 18 and
    // never reach the target.
    image.FindBlock(0, true);
    ExpectFailure(8, "FileTypeHEX::Save", [&] { image.Save(dir.File("no/such/folder/out.hex")); });
    std::filesystem::create_directory(dir.File("taken.hex"));
    ExpectFailure(8, "FileTypeHEX::Save", [&] { image.Save(dir.File("taken.hex")); });
    // Only the folder itself remains, so a failed save leaves no temporary file behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"taken.hex"});
}
