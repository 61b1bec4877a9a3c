#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "USB/CorvaneException.h"
#include "USB/DeviceBus.h"
#include "USB/USBScheduler.h"
#include "UserProgram.h"
#include "console/CorvaneProcess.h"
#include "sim/SimulatedBoardRegistry.h"

namespace {

// Whether this build simulates board `name` and has the driver that lists it as `kind`.
bool BoardAvailable(const std::string& name, int kind)
{
    try {
        auto bus = SimulatedBoardRegistry::BuildBus(name, {});
        const auto previous = InstallDeviceBus(bus);
        USBScheduler scheduler;
        scheduler.Enumerate(true);
        const bool found = scheduler.FirstDevice() && scheduler.FirstDevice()->Info().kind == kind;
        InstallDeviceBus(previous);
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

#define REQUIRE_BOARD(name, kind)                                                        \
    if (!BoardAvailable(name, kind)) {                                                   \
        GTEST_SKIP() << "no simulated " << name << " with its driver in this build yet"; \
    }

class CorvaneExecutableTest : public ::testing::Test {
protected:
    std::string ProgramFile()
    {
        const std::string file = dir.File("blink.hex");
        // Two records of a small PIC18 program at 0x800, then the end record.
        std::ofstream(file) << HexRecord(0, 0x800,
                                         {0x00, 0x0E, 0x92, 0x6E, 0x0B, 0x0E, 0x93, 0x6E, 0x0C,
                                          0x0E, 0x94, 0x6E, 0x00, 0x0E, 0x95, 0x6E})
                            << "\n"
                            << HexRecord(0, 0x810, {0x89, 0x6A, 0x8A, 0x6A, 0x8B, 0x6A, 0x12, 0x00})
                            << "\n"
                            << HexRecord(1, 0) << "\n";
        return file;
    }

    TempDir dir;
};

TEST_F(CorvaneExecutableTest, WaitEndsWithTheTimeOut)
{
    const CorvaneRun run =
        RunCorvane({"--simulate", "test,attach=999999", "--sim-fast", "--headless",
                    "--wait-timeout", "3", "-tiko40", ProgramFile()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("No device detected.\nPlease plug in your device or press the reset "
                           "button.\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("no suitable board within 3 s"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.wallSeconds, 20);  // virtual time: no real three seconds of polling needed
}

TEST_F(CorvaneExecutableTest, InterruptAndTerminateCancelTheWait)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        CorvaneRunOptions options;
        options.signalWhen = "Please plug in your device";
        options.signalToSend = signal;
        const CorvaneRun run = RunCorvane({"--simulate", "test,attach=999999", "--sim-fast",
                                           "--headless", "-tiko40", ProgramFile()},
                                          options);
        EXPECT_EQ(run.exitCode, 0) << "signal " << signal << ": " << run.err;
        EXPECT_EQ(run.signal, 0);
    }
}

TEST_F(CorvaneExecutableTest, CommandLineMistakes)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--wait-timeout", "soon", "-tiko40", "x.hex"}, 33, "needs a number of seconds"},
        {{"--read", "out.hex", "in.hex"}, 33, "unexpected argument 'in.hex'"},
        {{"--read"}, 33, "needs 1 arguments"},
        {{"--erase", "--read", "x.hex"}, 33, "cannot be combined"},
    };
    for (const Case& c : cases) {
        const CorvaneRun run = RunCorvane(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST_F(CorvaneExecutableTest, BluetoothModesNeedTheWindow)
{
    for (const std::string mode : {"-BT", "-pvrename"}) {
        const CorvaneRun run = RunCorvane({"--headless", mode});
        EXPECT_EQ(run.exitCode, 16) << run.err;
        EXPECT_NE(run.err.find("need"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(mode), std::string::npos) << run.err;
    }
    const CorvaneRun robot =
        RunCorvane({"--simulate", "test", "--sim-fast", "--headless", "-pv", ProgramFile()});
    EXPECT_EQ(robot.exitCode, 1) << robot.err;
    EXPECT_NE(robot.err.find("Bluetooth"), std::string::npos) << robot.err;
}

TEST_F(CorvaneExecutableTest, WithoutProgramFileExplainsWhatToDo)
{
    const CorvaneRun run = RunCorvane({"--headless"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Board: none attached"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--read FILE"), std::string::npos) << run.err;
}

// --- with the PIC bootloader boards --------------------------------------------------------

TEST_F(CorvaneExecutableTest, WritesTheTiko40AndReadsItBack)
{
    REQUIRE_BOARD("tiko40", 5);
    const std::string state = dir.File("state");
    std::filesystem::create_directory(state);
    const CorvaneRun write = RunCorvane({"--simulate", "tiko40", "--sim-fast", "--sim-state", state,
                                         "--headless", "-tiko40", ProgramFile()});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    EXPECT_NE(write.out.find("Loading file...\nFile loaded from...\n=> blink.hex\n"
                             "File sending...\nFile sent!\n"),
              std::string::npos)
        << write.out;
    EXPECT_EQ(write.err.find("No device detected."), std::string::npos) << write.err;

    const std::string readBack = dir.File("readback.hex");
    const CorvaneRun read = RunCorvane({"--simulate", "tiko40", "--sim-fast", "--sim-state", state,
                                        "--headless", "-tiko40", "--read", readBack});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_NE(read.out.find("File received!\nSaving file...\nFile saved to...\n=> " + readBack),
              std::string::npos)
        << read.out;

    NullProgressSink progress;
    UserProgram written(progress);
    UserProgram received(progress);
    written.requestedBlockSize = received.requestedBlockSize = 256;
    written.Load(ProgramFile());
    received.Load(readBack);
    for (const auto& block : written.Blocks()) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block->length));
        received.ReadBytes(block->start, bytes.data(), bytes.size());
        EXPECT_EQ(0, std::memcmp(bytes.data(), block->data, bytes.size()))
            << "block at " << std::hex << block->start;
    }
}

TEST_F(CorvaneExecutableTest, BoardAttachedLater)
{
    REQUIRE_BOARD("tiko40", 5);
    const CorvaneRun run = RunCorvane(
        {"--simulate", "tiko40,attach=2000", "--sim-fast", "--headless", "-tiko40", ProgramFile()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("No device detected."), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("File sent!"), std::string::npos) << run.out;
}

TEST_F(CorvaneExecutableTest, Tiko28WhereTiko40IsExpected)
{
    REQUIRE_BOARD("tiko28", 4);
    const CorvaneRun run = RunCorvane({"--simulate", "tiko28", "--sim-fast", "--headless",
                                       "--wait-timeout", "5", "-tiko40", ProgramFile()});
    EXPECT_EQ(run.exitCode, 50) << run.err;
    EXPECT_NE(run.err.find("Unexpected device attached:\n\nCmdLine Switches =  -tiko40\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("File sending"), std::string::npos) << run.out;
}

TEST_F(CorvaneExecutableTest, PcAndVolcWithAController)
{
    REQUIRE_BOARD("volc", 2);
    const CorvaneRun run = RunCorvane({"--simulate", "volc", "--sim-fast", "--headless",
                                       "--wait-timeout", "5", "-pc", "-volc", ProgramFile()});
    EXPECT_EQ(run.exitCode, 24) << run.err;
    EXPECT_NE(run.err.find("Wrong device for program, please use a Pacer Cirrenta Buggy:\n\n"
                           "CmdLine Switches =  -pc -volc\n"),
              std::string::npos)
        << run.err;
}

TEST_F(CorvaneExecutableTest, EmptyProgramFile)
{
    REQUIRE_BOARD("tiko40", 5);
    const std::string empty = dir.File("empty.hex");
    std::ofstream(empty) << ":00000001FF\n";
    const CorvaneRun run =
        RunCorvane({"--simulate", "tiko40", "--sim-fast", "--headless", "-tiko40", empty});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.out.find("No program loaded.\n"), std::string::npos) << run.out;
}

TEST_F(CorvaneExecutableTest, BoardRemovedDuringTheWrite)
{
    REQUIRE_BOARD("tiko40", 5);
    const CorvaneRun run = RunCorvane({"--simulate", "tiko40,fault=remove@6", "--sim-fast",
                                       "--headless", "-tiko40", ProgramFile()});
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    EXPECT_GT(run.exitCode, 0);
    EXPECT_NE(run.out.find("File not sent!"), std::string::npos) << run.out;
    // The exit code is the code of the write's failure (the board then cannot start either).
    EXPECT_EQ(run.err.find("Corvane Error: " + GetFailureText(run.exitCode)), 0u) << run.err;
}

}  // namespace
