/*
 * Checks Motorola S-record files: where data records land, which failure each malformed line
 * gives, and the exact text of a saved file. The fixture's Load writes the text to p.s19 and reads
 * it into the image, and the tests look at block shapes and bytes afterwards. Unlike the HEX
 * reader, this one accepts a file without an end record or without any content, but refuses a
 * blank line. Saving produces an S0 header with the file's name, S3 records of 16 bytes and an S7
 * end record.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Files/FileTypeS19.h"
#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"

namespace {

const std::string kEnd = "S70500002000DA";

class FileTypeS19Test : public ::testing::Test {
protected:
    // Load takes its block size from this field; a test that needs another size changes it before
    // calling Load.
    FileTypeS19Test() { image.requestedBlockSize = 256; }

    void Load(const std::string& content)
    {
        WriteFile(dir.File("p.s19"), content);
        image.Load(dir.File("p.s19"));
    }

    TempDir dir;
    NullProgressSink progress;
    // Constructed from `progress`, hence declared after it.
    UserProgram image{progress};
};

std::vector<uint8_t> Counting(size_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // The cast wraps after 0xFF, so sequences longer than 256 bytes start over at 0.
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

const std::string kHeader = S19Record('0', 0, {'t', 'e', 's', 't'}, 2);

}  // namespace

TEST_F(FileTypeS19Test, RecordsLandAtTheirAddresses)
{
    std::string file = kHeader + "\n";
    // 40 records of 16 bytes are 640, or 0x280, bytes. They fill two blocks and half of a third,
    // which leaves 0x100280 as the first untouched byte. The start value i * 16 wraps together
    // with Counting(640, 0).
    for (uint32_t i = 0; i < 40; ++i) {
        file +=
            S19Record('3', 0x00100000 + 16 * i, Counting(16, static_cast<uint8_t>(i * 16))) + "\n";
    }
    Load(file + kEnd + "\n");
    EXPECT_EQ(Shapes(image),
              (std::vector<BlockShape>{{0x100000, 256}, {0x100100, 256}, {0x100200, 256}}));
    EXPECT_EQ(Bytes(image, 0x100000, 640), Counting(640, 0));
    EXPECT_EQ(Bytes(image, 0x100280, 1)[0], 0xFF);
}

TEST_F(FileTypeS19Test, GapsStayFillAndRecordsRunIntoTheNextBlock)
{
    // The second record covers 0x1000F0..0x10010F, so its last 16 bytes open the next block, while
    // bytes 0 to 7 of the first block are never written.
    Load(kHeader + "\n" + S19Record('3', 0x00100008, {1, 2}) + "\n" +
         S19Record('3', 0x001000F0, Counting(32, 0x40)) + "\n" + kEnd);
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x100000, 256}, {0x100100, 256}}));
    EXPECT_EQ(Bytes(image, 0x100000, 8), std::vector<uint8_t>(8, 0xFF));
    EXPECT_EQ(Bytes(image, 0x100008, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Bytes(image, 0x1000F0, 32), Counting(32, 0x40));
}

// Records out of address order land where they belong, the blocks stay sorted
// and the image's own lookups find every byte.
TEST_F(FileTypeS19Test, RecordsOutOfOrderAreSortedIntoTheImage)
{
    Load(kHeader + "\n" + S19Record('3', 0x5000, {5}) + "\n" + S19Record('3', 0x1000, {1}) + "\n" +
         S19Record('3', 0x3000, {3}) + "\n" + S19Record('3', 0x1001, {2}) + "\n" + kEnd);
    EXPECT_EQ(Shapes(image),
              (std::vector<BlockShape>{{0x1000, 256}, {0x3000, 256}, {0x5000, 256}}));
    EXPECT_EQ(Bytes(image, 0x1000, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(image.FindBlock(0x3000, false)->data()[0], 3);
    // The highest address is the end of the last block, 0x5000 + 0xFF, not that of the last data
    // byte.
    EXPECT_EQ(image.HighestAddress(), 0x50FFu);
}

TEST_F(FileTypeS19Test, BlocksHaveTheImageBlockSize)
{
    image.requestedBlockSize = 2048;
    Load(kHeader + "\n" + S19Record('3', 0x1234, {1}) + "\n" + kEnd);
    // Block starts are multiples of 2048 (0x800), so 0x1234 falls into 0x1000..0x17FF.
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x1000, 2048}}));
}

TEST_F(FileTypeS19Test, HeaderAndEndRecordAreOptionalAndDataAtAnyAddressLoads)
{
    // The second record sits on the very last address, where the end of the data is 2^32 and no
    // longer fits into 32 bits.
    Load(S19Record('3', 0x0, {0xAB}) + "\r\n" + S19Record('3', 0xFFFFFFFF, {0xCD}) + "\r\n");
    EXPECT_EQ(Bytes(image, 0, 1)[0], 0xAB);
    EXPECT_EQ(Bytes(image, 0xFFFFFFFF, 1)[0], 0xCD);
}

TEST_F(FileTypeS19Test, EmptyFileLoadsNothing)
{
    Load("");
    EXPECT_TRUE(image.IsEmpty());
}

TEST_F(FileTypeS19Test, EndRecordEndsReading)
{
    Load(kHeader + "\n" + S19Record('3', 0x200, {1}) + "\n" + kEnd + "\nnot a record\n");
    EXPECT_EQ(Shapes(image), (std::vector<BlockShape>{{0x200, 256}}));
}

// Each malformed line gives its failure and the image keeps nothing of the file.
TEST_F(FileTypeS19Test, MalformedLinesGiveTheirFailures)
{
    // One data record of three bytes: the S5 row claims 2 records and the S6 row 0, so both
    // disagree with the real number of 1.
    const std::string good = kHeader + "\n" + S19Record('3', 0x200, {1, 2, 3}) + "\n";
    struct Case {
        const char* what;
        std::string line;
        int code;
        const char* function;
    };
    // Only the record count rows expect Load as the function, since that check needs the number of
    // data records read so far. In the two count rows for a wrong line length, the line holds 9
    // bytes after the count field while the field says 10 or 8. An S3 count of 3 is too small
    // because the address and checksum alone take 5.
    const Case cases[] = {
        {"S4 record", S19Record('4', 0x200, {1}, 2), 10, "FileTypeS19::ReadLine"},
        {"type that is no digit", S19Record('A', 0x200, {1}, 2), 10, "FileTypeS19::ReadLine"},
        {"S5 count too high", S19Record('5', 2, {}, 2), 12, "FileTypeS19::Load"},
        {"S6 count too low", S19Record('6', 0, {}, 3), 12, "FileTypeS19::Load"},
        {"blank line", "", 11, "FileTypeS19::ReadLine"},
        {"short line", "S3050000", 11, "FileTypeS19::ReadLine"},
        {"no leading S", "X" + S19Record('3', 0x300, {1}).substr(1), 12, "FileTypeS19::ReadLine"},
        {"count larger than the line", "S30A0000030001020304EA", 12, "FileTypeS19::ReadLine"},
        {"count smaller than the line", "S3080000030001020304EC", 12, "FileTypeS19::ReadLine"},
        {"count below the address size", "S3030000FC", 12, "FileTypeS19::ReadLine"},
        {"odd number of digits", S19Record('3', 0x300, {1}) + "0", 12, "FileTypeS19::ReadLine"},
        {"non-hex digit", "S30900000300010G0304E9", 12, "FileTypeS19::HexVal"},
        {"checksum error", "S30900000300010203040E", 9, "FileTypeS19::ReadLine"},
        {"line longer than any record", "S3" + std::string(600, '0'), 12, "FileTypeS19::ReadLine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The end record follows each bad line, so the failure cannot come from a file that is cut
        // short.
        ExpectFailure(c.code, c.function, [&] { Load(good + c.line + "\n" + kEnd); });
        EXPECT_TRUE(image.IsEmpty());
    }
}

// What common toolchains write: 16- and 24-bit data records, record counts, and the ends that
// match each address size.
TEST_F(FileTypeS19Test, EveryDataCountAndEndRecordTypeIsRead)
{
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::pair<uint32_t, uint8_t>> expected;
    };
    // S5 and S6 count data records, not bytes: the first case has three bytes in two records and a
    // count of 2. The S0 header is not counted, as the second case shows with a count of 1. Sizes
    // can be mixed within a file, since the type digit of each line sets the width of its own
    // address.
    const Case cases[] = {
        {"S1 data, S5 count, S9 end",
         S19Record('1', 0x1234, {0xA1, 0xA2}, 2) + "\n" + S19Record('1', 0xFFFF, {0xA3}, 2) +
             "\n" + S19Record('5', 2, {}, 2) + "\n" + S19Record('9', 0x1234, {}, 2) + "\n",
         {{0x1234, 0xA1}, {0x1235, 0xA2}, {0xFFFF, 0xA3}}},
        {"S2 data, S6 count, S8 end",
         kHeader + "\r\n" + S19Record('2', 0xABCDEF, {0xB1}, 3) + "\r\n" +
             S19Record('6', 1, {}, 3) + "\r\n" + S19Record('8', 0, {}, 3) + "\r\n",
         {{0xABCDEF, 0xB1}}},
        {"mixed sizes, S7 end", S19Record('3', 0x12345678, {0xC1}) + "\n" +
                                    S19Record('1', 0x10, {0xC2}, 2) + "\n" + kEnd,
         {{0x12345678, 0xC1}, {0x10, 0xC2}}},
        {"an end record ends reading",
         S19Record('2', 0x20, {0xD1}, 3) + "\n" + S19Record('8', 0, {}, 3) + "\nnot a record\n",
         {{0x20, 0xD1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The image is shared by all cases, so it is emptied to let the count below see only this
        // file's bytes.
        image.ClearBlocks();
        Load(c.content);
        size_t bytes = 0;
        for (const auto& block : image.Blocks()) {
            // Counts bytes that differ from the 0xFF fill, which finds data at wrong addresses
            // too. It works because no expected value is 0xFF.
            bytes += static_cast<size_t>(std::count_if(block->data(), block->data() + block->length,
                                                       [](uint8_t b) { return b != 0xFF; }));
        }
        EXPECT_EQ(bytes, c.expected.size());
        for (const auto& [address, value] : c.expected) {
            // No expected value is 0, so a read that stored nothing would be noticed.
            uint8_t got = 0;
            image.ReadBytes(address, &got, 1);
            EXPECT_EQ(got, value) << std::hex << address;
        }
    }
}

TEST_F(FileTypeS19Test, MissingFileIsFailure8)
{
    ExpectFailure(8, "FileTypeS19::Load", [&] { image.Load(dir.File("none.s19")); });
}

TEST_F(FileTypeS19Test, SaveWritesHeaderSixteenByteRecordsAndEndRecord)
{
    image.blockSize = 256;
    const auto data = Counting(256, 0x80);
    image.WriteBytes(data.data(), data.size(), 0x00100000);
    std::filesystem::create_directory(dir.File("sub"));
    image.Save(dir.File("sub/app.s19"));
    // The title is the file name without its folder. The count 0A is 2 address bytes, the 7
    // characters of "app.s19" and the checksum; those bytes add up to 0x256, and 0xFF - 0x56 gives
    // A9.
    std::string expected = "S00A00006170702E733139A9\r\n";
    for (uint32_t i = 0; i < 16; ++i) {
        expected +=
            S19Record('3', 0x00100000 + 16 * i,
                      std::vector<uint8_t>(data.begin() + 16 * i, data.begin() + 16 * i + 16)) +
            "\r\n";
    }
    EXPECT_EQ(ReadFile(dir.File("sub/app.s19")), expected + kEnd);

    UserProgram reloaded(progress);
    reloaded.requestedBlockSize = 256;
    reloaded.Load(dir.File("sub/app.s19"));
    EXPECT_EQ(Content(reloaded), Content(image));
}

TEST_F(FileTypeS19Test, HeaderTitleDigitsAreLowerCase)
{
    image.blockSize = 256;
    // The block only keeps the image from being empty, which would be refused before a header is
    // written.
    image.FindBlock(0x100, true);
    image.Save(dir.File("Zoe.S19"));
    // "Zoe" is 5A 6F 65: the title's digits are lower case, ".s19" and the rest upper case.
    EXPECT_TRUE(ReadFile(dir.File("Zoe.S19")).starts_with("S00A00005a6f652E733139"));
}

TEST_F(FileTypeS19Test, TitleTooLongIsFailure14AndEmptyImageFailure18)
{
    image.blockSize = 256;
    // 2 address bytes, 248 characters, 4 for ".s19" and the checksum make 255, the most a one-byte
    // count can hold.
    const std::string longest(248, 'n');
    ExpectFailure(18, "FileTypeS19::Save", [&] { image.Save(dir.File(longest + ".s19")); });
    // The image is still empty here, so the title length is checked before the image's content.
    ExpectFailure(14, "FileTypeS19::Save", [&] { image.Save(dir.File(longest + "n.s19")); });
    EXPECT_TRUE(dir.Entries().empty());
    image.FindBlock(0x100, true);
    image.Save(dir.File(longest + ".s19"));
    // FF is the full count byte, so the longest title is written without being shortened.
    EXPECT_TRUE(ReadFile(dir.File(longest + ".s19")).starts_with("S0FF0000"));
}
