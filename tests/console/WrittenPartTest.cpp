#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "USB/PicTestSupport.h"
#include "console/CorvaneProcess.h"

// What a write reports as written is what went to the chip. Program files made by a real ARM
// toolchain (tests/console/arm, from blink.S: linked for 0x2000, as a raw binary that starts at
// 0 and as HEX files linked at 0x2000, 0 and 0x102000) and small made-up files are written to
// the simulated boards; the run's exit, its words and the JSON result's "bytes_written" show
// whether and how much of the program reached the chip.
namespace {

const std::string kArm = CORVANE_SOURCE_DIR "/tests/console/arm/";

struct Case {
    const char* label;
    std::vector<std::string> arguments;  // the board and the switches; the file comes last
    std::string file;
    int exitCode;
    std::string said;                // in the output (empty: nothing to look for)
    std::uint64_t bytesWritten;      // the JSON result's
    std::string notSaid = "Placed";  // never in the output
};

class WrittenPartTest : public ::testing::TestWithParam<Case> {
protected:
    TempDir dir;
};

TEST_P(WrittenPartTest, ResultSaysWhatReachedTheChip)
{
    const Case& c = GetParam();
    std::string file = c.file;
    if (!file.starts_with("/")) {
        file = dir.File(file);
    }
    std::vector<std::string> arguments = {"--sim-fast", "--headless"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(file);
    const CorvaneRun run = RunCorvane(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
    EXPECT_EQ(all.find(c.notSaid), std::string::npos) << all;
    if (c.exitCode != 0) {
        EXPECT_EQ(all.find("File sent"), std::string::npos) << all;
    }
    EXPECT_TRUE(run.refusals.empty());

    arguments.insert(arguments.begin(), "--json");
    const CorvaneRun json = RunCorvane(arguments);
    EXPECT_NE(json.out.find("\"bytes_written\":" + std::to_string(c.bytesWritten) + "}"),
              std::string::npos)
        << json.out;
}

const std::string kNothing = "You must select a file to send (2): nothing of the program can be "
                             "written: its data at ";
const std::string kPlacedAt = "the file's first data is at ";

INSTANTIATE_TEST_SUITE_P(
    Boards, WrittenPartTest,
    ::testing::Values(
        // The ARM HID board: its bootloader protects the first 8 KiB.
        Case{"armhid_binary", {"--simulate", "armhid"}, kArm + "blink-0x2000.bin", 2,
             kNothing + "[000000]-[0002cb] lies where the board does not write (the bootloader "
                        "protects [000000]-[001fff])",
             0},
        Case{"armhid_hex_linked_at_0", {"--simulate", "armhid"}, kArm + "blink-0x0000.hex", 2,
             kNothing + "[000000]-[0002cb]", 0},
        Case{"armhid_hex", {"--simulate", "armhid"}, kArm + "blink-0x2000.hex", 0, "File sent!",
             768, "Only part"},
        // The ARM pipe board places the stream at 0x2000.
        Case{"armboot_binary", {"--simulate", "armboot"}, kArm + "blink-0x2000.bin", 0,
             "File sent!", 768},
        Case{"armboot_hex", {"--simulate", "armboot"}, kArm + "blink-0x2000.hex", 0, "File sent!",
             768},
        Case{"armboot_hex_linked_at_0", {"--simulate", "armboot"}, kArm + "blink-0x0000.hex", 18,
             kPlacedAt + "0x0; the board places it at 0x2000, where it cannot run: its reset "
                         "vector 0xC1 points below the load address, into the bootloader; link "
                         "the program for 0x2000",
             0},
        Case{"armboot_hex_linked_at_0x102000", {"--simulate", "armboot"},
             kArm + "blink-0x102000.hex", 18,
             kPlacedAt + "0x102000; the board places it at 0x2000, where it cannot run: its "
                         "reset vector 0x1020C1 points outside the program as placed "
                         "(0x2000-0x22FF)",
             0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// Files made here: part of the program where the board does not write, and a program linked
// for the load address whose file puts it elsewhere.
class WrittenPartMadeFilesTest : public ::testing::Test {
protected:
    std::string HexFile(const std::string& name, TestImage& image)
    {
        const std::string file = dir.File(name);
        image.image.Save(file);
        return file;
    }
    static std::vector<std::uint8_t> ArmBinary()
    {
        const std::string bytes = ReadFile(kArm + "blink-0x2000.bin");
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    static CorvaneRun Json(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--json", "--sim-fast", "--headless"});
        return RunCorvane(arguments);
    }

    TempDir dir;
};

TEST_F(WrittenPartMadeFilesTest, PartLeftOutIsCountedAndSaid)
{
    TestImage arm;
    arm.Put(0x1000, Pattern(16, 1)).Put(0x2000, ArmBinary());
    TestImage tilecores;
    tilecores.Put(0x1D000000, Pattern(0x800, 2)).Put(0x1FC00000, Pattern(0x20, 3));
    const struct {
        std::vector<std::string> arguments;
        std::string file;
        std::string said;
        std::uint64_t bytesWritten;
    } cases[] = {
        {{"--simulate", "armhid"}, HexFile("arm.hex", arm),
         "Only part of the program was written: 768 bytes went to the chip, 16 bytes of its data "
         "were left out.",
         768},
        {{"--simulate", "tilecores", "-tilecores"}, HexFile("tilecores.hex", tilecores),
         "Only part of the program was written: 2048 bytes went to the chip, 32 bytes of its "
         "data were left out.",
         2048},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(c.file);
        const CorvaneRun run = Json(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"bytes_written\":" + std::to_string(c.bytesWritten) + "}"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(run.refusals.empty());
    }
}

TEST_F(WrittenPartMadeFilesTest, ArmPipeBoardSaysWhereItPlacesAProgramFromElsewhere)
{
    TestImage moved;
    moved.Put(0x4000, ArmBinary());
    const CorvaneRun run = Json({"--simulate", "armboot", HexFile("moved.hex", moved)});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Placed at 0x2000: the file's first data is at 0x4000; the board "
                           "places it at 0x2000"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.refusals.empty());
}

}  // namespace
