#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Files/AtomicFileWriter.h"
#include "Files/RecordLineWriter.h"
#include "RecordText.h"
#include "TestFiles.h"

namespace {

// A run of 16-byte data records in either format.
struct RecordRun {
    const char* name;
    bool s19;
    uint32_t address;
    size_t records;
};

// The head of a 16-byte data record: count, address, and for Intel HEX the type.
std::vector<uint8_t> Head(bool s19, uint32_t address)
{
    if (s19) {
        return {21, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    }
    return {16, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0};
}

class RecordLineWriterTest : public ::testing::TestWithParam<RecordRun> {
protected:
    // What `write` puts into a file through a RecordLineWriter of the run's format.
    template <class Write>
    std::string Written(Write&& write)
    {
        const std::string path = dir.File("out.txt");
        AtomicFileWriter out(path);
        RecordLineWriter lines(out, GetParam().s19 ? 0xFF : 0);
        write(lines);
        EXPECT_TRUE(out.Commit()) << out.Error();
        return ReadFile(path);
    }

    TempDir dir;
};

std::string RunName(const ::testing::TestParamInfo<RecordRun>& info)
{
    return info.param.name;
}

}  // namespace

// The run writer keeps the lines' shared digits and updates only the lowest address byte's
// unless it carries: each line must still be what a line-by-line writer makes.
TEST_P(RecordLineWriterTest, RunIsTheSameAsItsLinesOneByOne)
{
    const RecordRun& run = GetParam();
    const char* start = run.s19 ? "S3" : ":";
    // Random data, then all 0xFF (the largest sums) for the second half.
    std::vector<uint8_t> data = RandomBytes(16 * run.records, run.address);
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(8 * run.records), data.end(), 0xFF);

    std::string expected;
    for (size_t r = 0; r < run.records; ++r) {
        const auto address = static_cast<uint32_t>(run.address + 16 * r);
        const std::vector<uint8_t> bytes(data.begin() + static_cast<std::ptrdiff_t>(16 * r),
                                         data.begin() + static_cast<std::ptrdiff_t>(16 * r + 16));
        expected += (run.s19 ? S19Record('3', address, bytes)
                             : HexRecord(0, static_cast<uint16_t>(address), bytes)) +
                    "\r\n";
    }
    const std::vector<uint8_t> head = Head(run.s19, run.address);
    EXPECT_EQ(Written([&](RecordLineWriter& lines) {
                  lines.WriteRun(start, head.data(), head.size(), head.size() - (run.s19 ? 1 : 2),
                                 data.data(), run.records);
              }),
              expected);
    EXPECT_EQ(Written([&](RecordLineWriter& lines) {
                  for (size_t r = 0; r < run.records; ++r) {
                      const std::vector<uint8_t> line =
                          Head(run.s19, static_cast<uint32_t>(run.address + 16 * r));
                      lines.Write(start, line.data(), line.size(), data.data() + 16 * r, 16);
                  }
              }),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordLineWriterTest,
    ::testing::Values(RecordRun{"HexOneRecord", false, 0x0000, 1},
                      // The lowest address byte carries at 0x0108, 0x0208, ...
                      RecordRun{"HexUnalignedCarries", false, 0x0008, 40},
                      RecordRun{"HexUpToTheSixtyFourKiBBoundary", false, 0xFF00, 16},
                      // More records than one request for output space holds.
                      RecordRun{"HexLongRun", false, 0x0000, 4096},
                      RecordRun{"S19OneRecord", true, 0x00000000, 1},
                      // Carries through three bytes at 0x01000000.
                      RecordRun{"S19CarryThroughEveryByte", true, 0x00FFFF80, 300},
                      RecordRun{"S19TopOfTheAddressSpace", true, 0xFFFFFF00, 16},
                      RecordRun{"S19LongRun", true, 0x00100000, 5000}),
    RunName);

// The lines are formatted in buffers of the longest record's size: a caller that asks for a longer
// start, head or data is refused before anything is written, and the file stays as it was.
TEST(RecordLineWriterLimits, PartsLongerThanTheFormatsAllowAreRefused)
{
    TempDir dir;
    const std::string path = dir.File("out.txt");
    WriteFile(path, "before");
    const std::vector<uint8_t> head(6, 0);
    const std::vector<uint8_t> data(256, 0);
    const struct {
        const char* what;
        std::string_view start;
        size_t headLength;
        size_t length;
        size_t lower;
    } cases[] = {
        {"start", "S33", 4, 16, 0},
        {"head", "S3", 6, 16, 0},
        {"data", ":", 4, 256, 0},
        {"lower-case bytes", ":", 4, 16, 17},
    };
    for (const auto& c : cases) {
        AtomicFileWriter out(path);
        RecordLineWriter lines(out, 0);
        EXPECT_THROW(lines.Write(c.start, head.data(), c.headLength, data.data(), c.length, c.lower),
                     std::length_error)
            << c.what;
        if (c.length == 16 && c.lower == 0) {
            EXPECT_THROW(lines.WriteRun(c.start, head.data(), c.headLength, 2, data.data(), 1),
                         std::length_error)
                << c.what;
        }
    }
    EXPECT_EQ(ReadFile(path), "before");
    // The longest lines the formats have are written.
    AtomicFileWriter out(path);
    RecordLineWriter lines(out, 0);
    lines.Write("S3", head.data(), 5, data.data(), 255);
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFile(path).size(), 2 + 2 * (5 + 255 + 1) + 2u);
}
