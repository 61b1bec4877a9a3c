#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "USB/PicTestSupport.h"
#include "console/CorvaneProcess.h"

// A program file with data the target chip cannot take, written to each kind of simulated
// board by the executable: a board that would refuse the data fails the write before a byte of
// it is sent, naming the data and the chip's memory; a board whose driver leaves such data out
// writes the rest and lists what it left out. RunCorvane fails the test on any refusal in the
// boards' wire traces, so a driver that sent the data would be caught. The same file without
// that data is written without a word.
namespace {

struct Piece {
    std::uint32_t address;
    std::size_t length;
};

struct Case {
    const char* label;
    std::vector<std::string> arguments;  // the simulated board and the run's switches
    std::vector<Piece> fitting;
    Piece outside;  // added to the fitting pieces
    int exitCode;   // of the run with the piece outside
    std::string said;
};

class DataOutsideFlashTest : public ::testing::TestWithParam<Case> {
protected:
    std::string HexFile(const std::string& name, const std::vector<Piece>& pieces)
    {
        TestImage source;
        std::uint8_t seed = 1;
        for (const Piece& piece : pieces) {
            source.Put(piece.address, Pattern(piece.length, seed++));
        }
        const std::string file = dir.File(name);
        source.image.Save(file);
        return file;
    }

    static CorvaneRun Run(const Case& c, const std::string& file,
                          const std::vector<std::string>& more = {})
    {
        std::vector<std::string> arguments = {"--sim-fast", "--headless"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(file);
        return RunCorvane(arguments);
    }

    // Every file of a --sim-state folder (the boards' memories) by name.
    static std::map<std::string, std::string> Memories(const std::string& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
        }
        return files;
    }

    TempDir dir;
};

TEST_P(DataOutsideFlashTest, IsRefusedBeforeSendingOrListedAsLeftOut)
{
    const Case& c = GetParam();
    std::vector<Piece> pieces = c.fitting;
    pieces.push_back(c.outside);
    const CorvaneRun outside = Run(c, HexFile("outside.hex", pieces));
    EXPECT_EQ(outside.exitCode, c.exitCode) << outside.out << outside.err;
    EXPECT_NE((outside.out + outside.err).find(c.said), std::string::npos)
        << outside.out << outside.err;
    EXPECT_TRUE(outside.refusals.empty());

    const CorvaneRun fitting = Run(c, HexFile("fitting.hex", c.fitting));
    EXPECT_EQ(fitting.exitCode, 0) << fitting.out << fitting.err;
    EXPECT_NE(fitting.out.find("File sent!"), std::string::npos) << fitting.out;
    EXPECT_EQ(fitting.out.find("not written"), std::string::npos) << fitting.out;
}

// The same data alone: nothing of the program can be written. A board that would refuse it
// fails as above; any other run fails with 2 before the board is erased or written, and the
// board keeps the program it had.
TEST_P(DataOutsideFlashTest, AloneIsNothingToWriteAndLeavesTheBoardAsItWas)
{
    const Case& c = GetParam();
    const std::string state = dir.File("state");
    const CorvaneRun fitting = Run(c, HexFile("fitting.hex", c.fitting), {"--sim-state", state});
    ASSERT_EQ(fitting.exitCode, 0) << fitting.out << fitting.err;
    const auto before = Memories(state);

    const CorvaneRun alone =
        Run(c, HexFile("alone.hex", {c.outside}), {"--sim-state", state});
    const int code = c.exitCode != 0 ? c.exitCode : 2;
    EXPECT_EQ(alone.exitCode, code) << alone.out << alone.err;
    const std::string said = c.exitCode != 0 ? c.said
                                             : "You must select a file to send (2): nothing of "
                                               "the program can be written: its data at ";
    EXPECT_NE((alone.out + alone.err).find(said), std::string::npos) << alone.out << alone.err;
    EXPECT_EQ(alone.out.find("File sent"), std::string::npos) << alone.out;
    EXPECT_TRUE(alone.refusals.empty());
    EXPECT_TRUE(Memories(state) == before) << "the board's memory changed";
}

const std::vector<std::string> kDspic = {"--simulate", "dspic", "-chip", "33EP256MU806", "-csv",
                                         "16bConfigData.csv"};
const std::string kDspicMemory =
    " does not fit: the bootloader writes the 33EP256MU806's program memory [000000]-[054fff]";

INSTANTIATE_TEST_SUITE_P(
    BoardKinds, DataOutsideFlashTest,
    ::testing::Values(
        // Refused before anything is sent.
        Case{"armhid", {"--simulate", "armhid"}, {{0x2000, 0x100}}, {0x80000, 0x20}, 18,
             "Corrupt data structure (18): data at [080000]-[08001f] does not fit: the largest "
             "flash of the board's chips is [000000]-[07ffff]"},
        Case{"dspic_pic18_program", kDspic, {{0x0, 0x100}}, {0x300000, 14}, 18,
             "Corrupt data structure (18): data at [300000]-[30000d]" + kDspicMemory},
        Case{"kx330_bootloader_unit", {"--simulate", "kx330", "-kx330"}, {{0x0, 0x100}},
             {0x55000, 0x20}, 18, "data at [055000]-[05501f]" + kDspicMemory},
        Case{"tb5203_past_the_chip", {"--simulate", "tb5203", "-kx330"}, {{0x400, 0x100}},
             {0x1000000, 0x20}, 18, "data at [1000000]-[100001f]" + kDspicMemory},
        Case{"tb5206_past_the_chip", {"--simulate", "tb5206", "-kx330"}, {{0x400, 0x100}},
             {0x80000, 0x20}, 18, "data at [080000]-[08001f]" + kDspicMemory},
        Case{"kx210_past_the_family", {"--simulate", "kx210", "-chip", "18F4550"}, {{0x0, 0x100}},
             {0x1000000, 0x20}, 18,
             "Corrupt data structure (18): data at [1000000]-[100001f] does not fit: the "
             "18F4550's family has the addresses [000000]-[ffffff]"},
        Case{"tiko40", {"--simulate", "tiko40", "-tiko40"}, {{0x800, 0x100}}, {0x6000, 0x20}, 18,
             "Corrupt data structure (18): data at [006000]-[00601f] does not fit: the "
             "bootloader writes program memory [000800]-[005fff]"},
        // Left out and listed.
        Case{"dspic_configuration", kDspic, {{0x0, 0x100}}, {0x1F00000, 0x18}, 0,
             "Configuration at [1f00000]-[1f00017] not written: -config writes it"},
        Case{"kx210", {"--simulate", "kx210", "-chip", "18F4550"}, {{0x0, 0x100}},
             {0x80000, 0x20}, 0,
             "Data at [080000]-[08001f] not written: the 18F4550's program memory is "
             "[000000]-[007fff]"},
        Case{"kx210_pic18_ids", {"--simulate", "kx210", "-chip", "18F4550"}, {{0x0, 0x100}},
             {0x200000, 8}, 0,
             "Data at [200000]-[200007] not written: the 18F4550's ID locations are not written"},
        Case{"tb5201_pic16",
             {"--simulate", "tb5201,chip=16F628A", "-chip", "16F628A"},
             {{0x0, 0x100}},
             {0x2000, 0x20},
             0,
             "Data at [002000]-[00201f] not written: the 16F628A's program memory is "
             "[000000]-[000fff]"},
        Case{"tilecores_boot_flash", {"--simulate", "tilecores", "-tilecores"},
             {{0x1D000000, 0x800}}, {0x1FC00000, 0x20}, 0,
             "Data at [1fc00000]-[1fc0001f] not written: -config writes the boot flash "
             "[1fc00000]-[1fc73fff]"},
        Case{"tilecores_outside", {"--simulate", "tilecores", "-tilecores"},
             {{0x1D000000, 0x800}}, {0x800, 0x20}, 0,
             "Data at [000800]-[00081f] not written: the program flash is [1d000000]-[1d1fffff]"},
        Case{"pv", {"--simulate", "pv", "-pv"}, {{0x0, 0x100}}, {0x60000, 0x10}, 0,
             "Data at [060000]-[06000f] not written: the program memory is [000000]-[0557ff]"},
        Case{"stproto", {"--simulate", "stproto", "-stproto"}, {{0x1000, 0x100}},
             {0x4000, 0x20}, 0,
             "Data at [004000]-[00401f] not written: the board's program memory is "
             "[001000]-[003fff]"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
