#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "UserProgram.h"
#include "console/CorvaneProcess.h"
#include "sim/WireTraceReader.h"

// --verify, --read-size and the simulated boards' state, run through the real executable.
namespace {

class ReadBackExecutableTest : public ::testing::Test {
protected:
    // A program of `length` bytes at `address` with a changing pattern.
    std::string ProgramFile(const std::string& name, std::uint32_t address, std::size_t length)
    {
        const std::string file = dir.File(name);
        std::ofstream out(file);
        for (std::size_t offset = 0; offset < length; offset += 16) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = offset; i < std::min(length, offset + 16); ++i) {
                bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
            }
            const std::uint32_t at = address + static_cast<std::uint32_t>(offset);
            if (offset == 0 || (at & 0xFFFF) == 0) {
                out << HexRecord(4, 0,
                                 {static_cast<std::uint8_t>(at >> 24),
                                  static_cast<std::uint8_t>(at >> 16)})
                    << "\n";
            }
            out << HexRecord(0, static_cast<std::uint16_t>(at), bytes) << "\n";
        }
        out << HexRecord(1, 0) << "\n";
        return file;
    }

    static std::vector<std::uint8_t> Bytes(const std::string& file, std::uint32_t address,
                                           std::size_t length)
    {
        NullProgressSink progress;
        UserProgram image(progress);
        image.requestedBlockSize = 256;
        image.Load(file);
        std::vector<std::uint8_t> bytes(length);
        image.ReadBytes(address, bytes.data(), length);
        return bytes;
    }

    TempDir dir;
};

// A write that the board stores wrongly passes without --verify on the ARM pipe board (its
// protocol has no acknowledgement), and fails with 20 naming the address with it.
TEST_F(ReadBackExecutableTest, VerifyCatchesAByteTheBoardStoredWrongly)
{
    const std::string program = ProgramFile("arm.hex", 0x2000, 600);
    // Message 5 of the board is the program stream; byte 7 of it arrives flipped.
    const std::vector<std::string> base = {"--simulate", "armboot,fault=corrupt@5:7", "--sim-fast",
                                           "--headless"};
    auto arguments = base;
    arguments.push_back(program);
    const CorvaneRun unverified = RunCorvane(arguments);
    EXPECT_EQ(unverified.exitCode, 0) << unverified.err;

    arguments = base;
    arguments.insert(arguments.end(), {"--verify", program});
    const CorvaneRun verified = RunCorvane(arguments);
    EXPECT_EQ(verified.exitCode, 20) << verified.out << verified.err;
    EXPECT_NE(verified.err.find("verify: 0x2007 reads "), std::string::npos) << verified.err;
    EXPECT_NE(verified.out.find("File not sent!"), std::string::npos) << verified.out;
}

TEST_F(ReadBackExecutableTest, VerifyPassesOnEveryBoardThatCanReadBackAndWarnsElsewhere)
{
    const struct {
        const char* board;
        const char* switchName;
        const char* chip;
        std::uint32_t address;
        bool verifies;
    } cases[] = {
        {"armboot", nullptr, nullptr, 0x2000, true},
        {"tiko40", "-tiko40", nullptr, 0x800, true},
        {"pc", "-pc", nullptr, 0x800, true},
        {"dspic", nullptr, "33EP256MU806", 0x400, true},
        {"tb5206", "-kx330", "33EP256MU806", 0x400, true},
        {"kx210,chip=18F4550", nullptr, "18F4550", 0x400, true},
        {"tb5205,chip=16F628A", nullptr, "16F628A", 0x400, true},
        {"armhid", nullptr, nullptr, 0x2000, false},
        {"stproto", "-stproto", nullptr, 0x1000, false},
        {"tikodsp16", "-tikodsp16", nullptr, 0x0, false},
        {"tilecores", "-tilecores", nullptr, 0x1D000000, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--simulate", c.board, "--sim-fast", "--headless",
                                              "--verify"};
        if (c.switchName) {
            arguments.push_back(c.switchName);
        }
        if (c.chip) {
            arguments.insert(arguments.end(), {"-chip", c.chip});
        }
        const std::string name(c.board, std::strcspn(c.board, ","));
        arguments.push_back(ProgramFile(name + ".hex", c.address, 700));
        const CorvaneRun run = RunCorvane(arguments);
        EXPECT_EQ(run.exitCode, 0) << c.board << ": " << run.out << run.err;
        if (c.verifies) {
            EXPECT_NE(run.out.find("Verified.\nFile sent!\n"), std::string::npos)
                << c.board << ": " << run.out;
        } else {
            EXPECT_NE(run.out.find("cannot read its chip back"), std::string::npos)
                << c.board << ": " << run.out;
        }
    }
}

// The ARM pipe board tells no memory size: --read needs --read-size, and gives the program back.
TEST_F(ReadBackExecutableTest, ArmBoardProgramComesBackWithReadSize)
{
    const std::string state = dir.File("state");
    const std::string program = ProgramFile("prog.hex", 0x2000, 1000);
    const CorvaneRun write = RunCorvane(
        {"--simulate", "armboot", "--sim-fast", "--sim-state", state, "--headless", program});
    ASSERT_EQ(write.exitCode, 0) << write.err;

    const std::string back = dir.File("back.hex");
    const CorvaneRun missing = RunCorvane({"--simulate", "armboot", "--sim-fast", "--sim-state",
                                           state, "--headless", "--read", back});
    EXPECT_EQ(missing.exitCode, 3) << missing.err;
    EXPECT_NE(missing.err.find("--read-size"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(back));

    for (const std::string size : {"1024", "0x400"}) {
        const CorvaneRun read =
            RunCorvane({"--simulate", "armboot", "--sim-fast", "--sim-state", state, "--headless",
                        "--read-size", size, "--read", back});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_EQ(Bytes(back, 0x2000, 1000), Bytes(program, 0x2000, 1000)) << size;
    }
}

TEST_F(ReadBackExecutableTest, ReadSizeMustBeACountOfBytes)
{
    for (const std::string size : {"0", "-5", "2147483648", "0x", "12k", "0x80000000"}) {
        const CorvaneRun run = RunCorvane({"--read-size", size, "--read", dir.File("x.hex")});
        EXPECT_EQ(run.exitCode, 33) << size;
        EXPECT_NE(run.err.find("option '--read-size' needs a number of bytes"), std::string::npos)
            << size << ": " << run.err;
    }
}

// Listing boards asks nothing of them: the ARM pipe board stays in its bootloader.
TEST_F(ReadBackExecutableTest, ListSendsNothingToAnArmPipeBoard)
{
    const std::string trace = dir.File("list.jsonl");
    const CorvaneRun run =
        RunCorvane({"--simulate", "armboot", "--sim-trace", trace, "--sim-fast", "--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("8\tARM BOOTLOADER\t"), 0u) << run.out;
    EXPECT_TRUE(ReadWireTrace(trace).empty());
}

// A board's program memory is read back only as far as a write can put it back: a PIC board's
// from past the boot block to the chip's end, a dsPIC board's up to the bootloader's erase unit.
// So the file read back writes to the board again, with nothing refused on the wire.
TEST_F(ReadBackExecutableTest, ReadBackEndsWhereWritesEndAndWritesBack)
{
    const struct {
        const char* board;
        std::vector<std::string> switches;
        std::uint32_t address;
        std::uint32_t readableEnd;  // first address a write cannot reach
        bool phantom;               // four image bytes a word, the last one always 0
    } cases[] = {
        {"tiko40", {"-tiko40"}, 0x800, 0x6000, false},
        {"hlpic", {"-hlpic"}, 0x800, 0x8000, false},
        {"dspic", {"-chip", "33EP256MU806"}, 0x400, 0x55000, true},
        {"kx330", {"-kx330"}, 0x400, 0x55000, true},
    };
    for (const auto& c : cases) {
        const std::string state = dir.File(std::string(c.board) + "-state");
        std::vector<std::string> base = {"--simulate",  c.board, "--sim-fast",
                                         "--sim-state", state,   "--headless"};
        base.insert(base.end(), c.switches.begin(), c.switches.end());
        const std::string program = ProgramFile(std::string(c.board) + ".hex", c.address, 700);
        auto arguments = base;
        arguments.push_back(program);
        ASSERT_EQ(RunCorvane(arguments).exitCode, 0) << c.board;

        const std::string back = dir.File(std::string(c.board) + "-back.hex");
        arguments = base;
        arguments.insert(arguments.end(), {"--read", back});
        const CorvaneRun read = RunCorvane(arguments);
        ASSERT_EQ(read.exitCode, 0) << c.board << ": " << read.err;
        auto expected = Bytes(program, c.address, 700);
        if (c.phantom) {
            // A dsPIC word is three bytes; the fourth byte of each slot reads back as 0.
            for (std::size_t i = 3; i < expected.size(); i += 4) {
                expected[i] = 0;
            }
        }
        EXPECT_EQ(Bytes(back, c.address, 700), expected) << c.board;
        const auto past = Bytes(back, c.readableEnd, 0x800);
        EXPECT_TRUE(std::all_of(past.begin(), past.end(), [](std::uint8_t b) { return b == 0xFF; }))
            << c.board << ": the file holds bytes a write cannot put back";

        // Written back to a board of the same kind (a fresh one: the memory files kept after
        // every command would only slow the test down). RunCorvane also fails the test on any
        // byte the board refused.
        arguments = {"--simulate", c.board, "--sim-fast", "--headless"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        arguments.push_back(back);
        const CorvaneRun again = RunCorvane(arguments);
        EXPECT_EQ(again.exitCode, 0) << c.board << ": " << again.out << again.err;
    }
}

// The simulated chip keeps what each command did: a run that dies in the middle of a write
// leaves the chip half-written, as a real one would be.
TEST_F(ReadBackExecutableTest, SimulatedStateFollowsEveryCommand)
{
    const std::string state = dir.File("state");
    const std::string program = ProgramFile("prog.hex", 0x800, 512);
    // Messages 1-2 are the hold, 3-962 the erase, then four a row (write, echo, read, data):
    // the board is pulled at the echo of the tenth row.
    const CorvaneRun run = RunCorvane({"--simulate", "tiko40,fault=remove@1000", "--sim-fast",
                                       "--sim-state", state, "--headless", "-tiko40", program});
    EXPECT_NE(run.exitCode, 0);
    std::ifstream flash(state + "/tiko40.flash.bin", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(flash)), {});
    ASSERT_EQ(bytes.size(), 0x6000u);
    const auto written = Bytes(program, 0x800, 512);
    // The first rows are there, the last ones are still erased.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 16, bytes.begin() + 0x800));
    EXPECT_TRUE(std::all_of(bytes.begin() + 0x800 + 496, bytes.begin() + 0x800 + 512,
                            [](std::uint8_t b) { return b == 0xFF; }));
}

// A state that cannot be saved ends the run with an error, not with success, and leaves no
// temporary file behind.
TEST_F(ReadBackExecutableTest, StateThatCannotBeSavedFailsTheRun)
{
    const std::string state = dir.File("state");
    // The 24 KiB flash file does not fit; the wire trace does.
    const CorvaneRun run =
        RunCorvane({"--simulate", "tiko40", "--sim-fast", "--sim-state", state, "--headless",
                    "-tiko40", ProgramFile("prog.hex", 0x800, 64)},
                   {.fileSizeLimit = 0x4000});
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("--sim-state: \"" + state + "/tiko40.flash.bin\": "), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("File sent"), std::string::npos) << run.out;
    for (const auto& entry : std::filesystem::directory_iterator(state)) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

// A failure while the ARM HID board is listed names the board: its kind, and its product id
// where it has no chip id.
TEST_F(ReadBackExecutableTest, FailureReportNamesTheArmHidBoard)
{
    // Message 2 is the acknowledgement of the hold.
    const CorvaneRun run =
        RunCorvane({"--simulate", "armhid,fault=drop@2", "--sim-fast", "--headless", "--verbose",
                    ProgramFile("arm.hex", 0x2000, 64)});
    EXPECT_EQ(run.exitCode, 54) << run.err;
    EXPECT_NE(run.err.find("Board Type: ARM HID"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ID from Board: 274 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no reply within 5000 ms"), std::string::npos) << run.err;
}

}  // namespace
