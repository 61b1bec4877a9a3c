#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "UserProgram.h"

namespace {

// An image built by writes of random bytes; `blockSize` 0 keeps the size of the write before.
struct Write {
    uint32_t blockSize;
    uint32_t address;
    size_t length;
};

struct Layout {
    const char* name;
    std::vector<Write> writes;
};

// Every record the image's blocks give, in order: data of up to 16 bytes a record, never over a
// 64 KiB boundary, an extended linear address record before the first and wherever bits 31-16
// change; the PIC18 configuration block as one 14-byte record when nothing follows its 14 bytes.
std::string ExpectedHex(const UserProgram& image)
{
    std::string text;
    int64_t upper = -1;
    for (const auto& block : image.Blocks()) {
        const uint8_t* data = block->data();
        const bool configuration =
            block->start == 0x300000 && block->length >= 14 &&
            std::all_of(data + 14, data + block->length, [](uint8_t b) { return b == 0xFF; });
        const uint64_t end = configuration ? block->start + 14 : block->end();
        for (uint64_t address = block->start; address < end;) {
            const uint64_t length =
                std::min({uint64_t{16}, end - address, 0x10000 - (address & 0xFFFF)});
            if (static_cast<int64_t>(address >> 16) != upper) {
                upper = static_cast<int64_t>(address >> 16);
                text += HexRecord(4, 0,
                                  {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)}) +
                        "\r\n";
            }
            const uint8_t* bytes = data + (address - block->start);
            text += HexRecord(0, static_cast<uint16_t>(address),
                              std::vector<uint8_t>(bytes, bytes + length)) +
                    "\r\n";
            address += length;
        }
    }
    return text + ":00000001FF";
}

// The header for "p.s19", S3 records of up to 16 bytes from each block's start, the end record.
std::string ExpectedS19(const UserProgram& image)
{
    std::string text = S19Record('0', 0, {'p', '.', 's', '1', '9'}, 2) + "\r\n";
    for (const auto& block : image.Blocks()) {
        for (uint64_t address = block->start; address < block->end(); address += 16) {
            const uint8_t* bytes = block->data() + (address - block->start);
            const size_t length =
                static_cast<size_t>(std::min<uint64_t>(16, block->end() - address));
            text += S19Record('3', static_cast<uint32_t>(address),
                              std::vector<uint8_t>(bytes, bytes + length)) +
                    "\r\n";
        }
    }
    return text + "S70500002000DA";
}

class SaveLayoutTest : public ::testing::TestWithParam<Layout> {
protected:
    SaveLayoutTest()
    {
        uint32_t seed = 1;
        for (const Write& write : GetParam().writes) {
            if (write.blockSize != 0) {
                image.blockSize = write.blockSize;
            }
            const std::vector<uint8_t> bytes = RandomBytes(write.length, seed++);
            image.WriteBytes(bytes.data(), bytes.size(), write.address);
        }
    }

    std::string Saved(const std::string& name)
    {
        image.Save(dir.File(name));
        return ReadFile(dir.File(name));
    }

    TempDir dir;
    NullProgressSink progress;
    UserProgram image{progress};
};

std::string LayoutName(const ::testing::TestParamInfo<Layout>& info)
{
    return info.param.name;
}

// Blocks of every length from 1 to 40, so records of every length 1 to 16 and every short last
// record follow whole ones.
std::vector<Write> EveryBlockLength()
{
    std::vector<Write> writes;
    for (uint32_t length = 1; length <= 40; ++length) {
        writes.push_back({length, 0x1000 * length + length, 1});
    }
    return writes;
}

// Many small writes with gaps between them, over blocks of 256 bytes.
std::vector<Write> ScatteredWrites()
{
    std::vector<Write> writes{{256, 0, 1}};
    for (uint32_t i = 1; i < 60; ++i) {
        writes.push_back({0, i * i * 0x3B1 + (i % 7) * 0x10003, 1 + (i * 37) % 700});
    }
    return writes;
}

}  // namespace

TEST_P(SaveLayoutTest, HexRecordsAreTheRecordsOfTheBlocks)
{
    EXPECT_EQ(Saved("p.hex"), ExpectedHex(image));
}

TEST_P(SaveLayoutTest, S19RecordsAreTheRecordsOfTheBlocks)
{
    EXPECT_EQ(Saved("p.s19"), ExpectedS19(image));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SaveLayoutTest,
    ::testing::Values(
        Layout{"EveryBlockLength", EveryBlockLength()},
        // Unaligned blocks of 1000 and 7 bytes running over 64 KiB boundaries.
        Layout{"OverSixtyFourKiBBoundaries", {{1000, 0xFDE8, 3000}, {7, 0x2FFF9, 20}}},
        Layout{"ConfigurationBlock", {{256, 0x300000, 14}}},
        Layout{"ConfigurationBlockWithMoreData", {{256, 0x300000, 14}, {0, 0x300020, 1}}},
        Layout{"UpperAddresses",
               {{256, 0x7FFFFF00, 0x200}, {0, 0xFFFF0000, 16}, {0, 0xFFFFFFF0, 16}}},
        Layout{"LongRunOverManyBlocks", {{2048, 0x10000, 0x30000}}},
        Layout{"ScatteredWrites", ScatteredWrites()}),
    LayoutName);
