/*
 * Runs the corvane program with real command lines, mostly against simulated boards, and judges it
 * from outside by exit status, standard output, standard error and the files it leaves. A test
 * first asks in this process whether the board and its driver exist and is skipped if they do not;
 * it then writes its input into the fixture's directory, calls RunCorvane and compares the texts.
 * Runs share nothing but what is passed on the command line, so a write followed by a read or an
 * erase needs the same --sim-state directory. The later tests go past the messages: they load the
 * HEX file that was read back, or compare the recorded wire traffic frame by frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "USB/USBScheduler.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/protocol/BlockFrame.h"
#include "UserProgram.h"
#include "console/CorvaneProcess.h"
#include "sim/SimulatedBoardRegistry.h"
#include "sim/WireTraceReader.h"

namespace {

// Whether this build simulates board `name` and has the driver that lists it as `kind`.
bool BoardAvailable(const std::string& name, int kind)
{
    // Asks the scheduler in the test's own process, without starting the program, so that a
    // missing driver is found before a run could fail because of it.
    try {
        auto bus = SimulatedBoardRegistry::BuildBus(name, {});
        // The simulated bus has to be installed before Enumerate looks for boards. The call hands
        // back the bus it replaces, which is kept so that it can be put back.
        const auto previous = InstallDeviceBus(bus);
        USBScheduler scheduler;
        scheduler.Enumerate(true);
        // A first device must exist before its Info is read. Comparing the kind as well means that
        // a board picked up under another kind counts as not available.
        const bool found = scheduler.FirstDevice() && scheduler.FirstDevice()->Info().kind == kind;
        InstallDeviceBus(previous);
        return found;
    } catch (const std::exception&) {
        // A board name or driver that makes the set-up throw is reported as not available, which
        // skips the test instead of failing it.
        return false;
    }
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and the test would carry on. Use it as the first statement,
// before files are made or runs started.
#define REQUIRE_BOARD(name, kind)                                                        \
    if (!BoardAvailable(name, kind)) {                                                   \
        GTEST_SKIP() << "no simulated " << name << " with its driver in this build yet"; \
    }

// GoogleTest builds a new fixture object for each test, so each test has its own dir, and fixed
// names such as "state" or "blink.hex" do not clash between tests.
class CorvaneExecutableTest : public ::testing::Test {
protected:
    // Writes the program and returns its path. A further call writes the same content to the same
    // path, so tests may call it in a loop or once more for a comparison. The data is 16 bytes at
    // 0x800 and 8 at 0x810, so it covers 0x800 up to but not including 0x818; the erase test
    // relies on those limits.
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
        // The stream was a temporary that ended with its statement, so the file is flushed and
        // closed before its path is handed to another process.
        return file;
    }

    TempDir dir;
};

TEST_F(CorvaneExecutableTest, WaitEndsWithTheTimeOut)
{
    // The attach value lies so far out that the limit of 3 seconds is reached first.
    const CorvaneRun run =
        RunCorvane({"--simulate", "test,attach=999999", "--sim-fast", "--headless",
                    "--wait-timeout", "3", "-tiko40", ProgramFile()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("No device detected.\nPlease plug in your device or press the reset "
                           "button.\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("no suitable board within 3 s"), std::string::npos) << run.err;
    // The waiting notice and the reason for ending both belong on standard error; standard output
    // stays empty for whoever reads it.
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.wallSeconds, 20);  // virtual time: no real three seconds of polling needed
}

// The wait ends, and the exit status says which signal ended it, as shells give it.
TEST_F(CorvaneExecutableTest, InterruptAndTerminateCancelTheWait)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        CorvaneRunOptions options;
        // The waiting notice is the cue for the signal, so it arrives when the run is known to be
        // waiting and not while it is still starting. There is no --wait-timeout here that could
        // end the wait instead.
        options.signalWhen = "Please plug in your device";
        options.signalToSend = signal;
        const CorvaneRun run = RunCorvane({"--simulate", "test,attach=999999", "--sim-fast",
                                           "--headless", "-tiko40", ProgramFile()},
                                          options);
        // SIGINT is 2 and SIGTERM is 15, so the expected statuses are 130 and 143.
        EXPECT_EQ(run.exitCode, 128 + signal) << "signal " << signal << ": " << run.err;
        // Zero means that the process was not killed by the signal: it caught it and returned the
        // status above by itself.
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
    // None of these files is created and no board is simulated, so status 33 with the matching
    // text shows that the arguments themselves were refused.
    const std::vector<Case> cases = {
        {{"--wait-timeout", "soon", "-tiko40", "x.hex"}, 33, "needs a number of seconds"},
        {{"--read", "out.hex", "in.hex"}, 33, "unexpected argument 'in.hex'"},
        {{"--read"}, 33, "needs 1 argument"},
        {{"--erase", "--read", "x.hex"}, 33, "cannot be combined"},
    };
    for (const Case& c : cases) {
        const CorvaneRun run = RunCorvane(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.arguments);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST_F(CorvaneExecutableTest, NamingModesAskOnATerminal)
{
    // A board is simulated, so its absence cannot be the reason for the refusal. The message must
    // mention the terminal and also the switch that needs it.
    for (const std::string mode : {"-BT", "-pvrename"}) {
        const CorvaneRun run = RunCorvane({"--simulate", "pv", "--sim-fast", "--headless", mode});
        EXPECT_EQ(run.exitCode, 33) << run.err;
        EXPECT_NE(run.err.find("terminal"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(mode), std::string::npos) << run.err;
    }
}

TEST_F(CorvaneExecutableTest, RobotOverBluetooth)
{
    const CorvaneRun sent =
        RunCorvane({"--simulate", "pvbt", "--sim-fast", "--headless", "-pv", ProgramFile()});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_NE(sent.out.find("Validation passed!\nLaunching app.\n"), std::string::npos) << sent.out;
    // The send dialog's log reaches standard output through the main log's echo, as in a window
    // (where an IDE reads it): once.
    EXPECT_EQ(sent.out.find("Validation passed!"), sent.out.rfind("Validation passed!")) << sent.out;

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;
    };
    // In order: a bus without a robot, two robots with no choice made between them, a name that no
    // robot has, and a robot whose verification fails. In the --simulate text a semicolon
    // separates boards and commas add options to one board. The first three end with 1 before
    // anything is sent, the last with 6.
    const std::vector<Case> cases = {
        {{"--simulate", "test"}, 1, "no paired Bluetooth device"},
        {{"--simulate", "pvbt;pvbt,btname=Robo2,address=00:00:00:00:00:02"},
         1,
         "name one with --bt-device"},
        {{"--simulate", "pvbt", "--bt-device", "Robo9"}, 1, "no paired Bluetooth device is called"},
        {{"--simulate", "pvbt,verify=wrong"}, 6, "Validation failed."},
    };
    for (const Case& c : cases) {
        // The case is const, so its arguments are copied before the ending that the cases share is
        // added.
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--sim-fast", "--headless", "-pv", ProgramFile()});
        const CorvaneRun run = RunCorvane(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Both streams are searched together, so a case does not depend on which of them carries
        // its message.
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    }

    // The example has data at 0x300000, past the robot's program memory: it is listed, left
    // out, and the rest goes as usual.
    const CorvaneRun outside =
        RunCorvane({"--simulate", "pvbt", "--sim-fast", "--headless", "-pv",
                    std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex"});
    // Leaving data out is reported but is not a failure: the status stays 0.
    EXPECT_EQ(outside.exitCode, 0) << outside.err;
    EXPECT_NE(outside.out.find("Sending file...\nData at [300000]-[30000d] not written: the "
                               "program memory is [000000]-[0557ff]\nFile sent! Verifying...\n"
                               "Validation passed!\n"),
              std::string::npos)
        << outside.out;
}

TEST_F(CorvaneExecutableTest, WithoutProgramFileExplainsWhatToDo)
{
    const CorvaneRun run = RunCorvane({"--headless"});
    // Having no job is not an error: the status is 0 and the guidance goes to standard error.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Board: none attached"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--read FILE"), std::string::npos) << run.err;
}

// --- with the PIC bootloader boards --------------------------------------------------------

TEST_F(CorvaneExecutableTest, WritesTheTiko40AndReadsItBack)
{
    REQUIRE_BOARD("tiko40", 5);
    // The write and the read are separate processes, each with a newly built simulated board. This
    // directory carries the chip's content from the first to the second; without it the read would
    // not see what was written.
    const std::string state = dir.File("state");
    std::filesystem::create_directory(state);
    const CorvaneRun write = RunCorvane({"--simulate", "tiko40", "--sim-fast", "--sim-state", state,
                                         "--headless", "-tiko40", ProgramFile()});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    EXPECT_NE(write.out.find("Loading file...\nFile loaded from...\n=> blink.hex\n"
                             "File sending...\nFile sent!\n"),
              std::string::npos)
        << write.out;
    // The board is there from the start, so the waiting notice must not appear.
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
    // The blocks of the written file lead the comparison, so further memory in the read-back is
    // not counted as a difference. The two images need not be divided alike, because ReadBytes
    // fetches by address.
    for (const auto& block : written.Blocks()) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block->length));
        received.ReadBytes(block->start, bytes.data(), bytes.size());
        EXPECT_EQ(0, std::memcmp(bytes.data(), block->data(), bytes.size()))
            << "block at " << std::hex << block->start;
    }
}

// --erase empties what an earlier run wrote: the next --read finds 0xFF where the program was.
TEST_F(CorvaneExecutableTest, EraseLeavesTheWrittenProgramBlank)
{
    REQUIRE_BOARD("tiko40", 5);
    const std::string state = dir.File("state");
    std::filesystem::create_directory(state);
    // These arguments are common to the write, the erase and the read. The same state directory in
    // all three makes them act on one chip.
    const std::vector<std::string> board = {"--simulate", "tiko40",     "--sim-fast", "--sim-state",
                                            state,        "--headless", "-tiko40"};
    // The job is taken by value because the common arguments are inserted in front of it.
    const auto run = [&](std::vector<std::string> job) {
        job.insert(job.begin(), board.begin(), board.end());
        return RunCorvane(job);
    };
    // This must succeed for the rest to mean anything: a chip that was never written would also
    // read back as blank.
    ASSERT_EQ(run({ProgramFile()}).exitCode, 0);
    const CorvaneRun erase = run({"--erase"});
    EXPECT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_NE(erase.out.find("Erasing device, please wait!\nErase complete!\n"), std::string::npos)
        << erase.out;
    const std::string readBack = dir.File("blank.hex");
    ASSERT_EQ(run({"--read", readBack}).exitCode, 0);

    NullProgressSink progress;
    UserProgram received(progress);
    received.requestedBlockSize = 256;
    received.Load(readBack);
    // The read-back holds program memory from 0x800 (gaps would read as 0xFF too).
    ASSERT_FALSE(received.Blocks().empty());
    // The first block has to reach from 0x800 or below to 0x818 or beyond. Together with the check
    // for an empty list this proves that the 0xFF bytes below were read from the chip and are not
    // the filling of a gap.
    EXPECT_LE(received.Blocks().front()->start, 0x800u);
    EXPECT_GE(received.Blocks().front()->end(), 0x818u);
    // 0x18 is 24 bytes, the 16 and 8 of the two data records.
    std::vector<std::uint8_t> bytes(0x18);
    received.ReadBytes(0x800, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 0xFF));
}

TEST_F(CorvaneExecutableTest, BoardAttachedLater)
{
    REQUIRE_BOARD("tiko40", 5);
    // No --wait-timeout is given. The notice on standard error and "File sent!" on standard output
    // together show that the run did wait and then went on by itself once the board appeared.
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
    // Status 50, not the 1 of a wait that timed out: the board was seen and turned down, not
    // treated as absent.
    EXPECT_EQ(run.exitCode, 50) << run.err;
    EXPECT_NE(run.err.find("Unexpected device attached:\n\nCmdLine Switches =  -tiko40\n"),
              std::string::npos)
        << run.err;
    // The refusal has to come before the first byte is sent to the wrong board.
    EXPECT_EQ(run.out.find("File sending"), std::string::npos) << run.out;
}

TEST_F(CorvaneExecutableTest, PcAndVolcWithAController)
{
    REQUIRE_BOARD("volc", 2);
    const CorvaneRun run = RunCorvane({"--simulate", "volc", "--sim-fast", "--headless",
                                       "--wait-timeout", "5", "-pc", "-volc", ProgramFile()});
    // Here too the attached board is refused with a status of its own, 24, and the wait does not
    // run out. The message repeats both switches in the order given.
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
    // A lone end record: no data bytes, address 0, type 01, checksum FF. The file is valid HEX, so
    // the run must end with 2 for an empty program and not with the error for a damaged file.
    std::ofstream(empty) << ":00000001FF\n";
    const CorvaneRun run =
        RunCorvane({"--simulate", "tiko40", "--sim-fast", "--headless", "-tiko40", empty});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.out.find("No program loaded.\n"), std::string::npos) << run.out;
}

TEST_F(CorvaneExecutableTest, BoardRemovedDuringTheWrite)
{
    REQUIRE_BOARD("tiko40", 5);
    // The fault takes the simulated board away while the job is under way.
    const CorvaneRun run = RunCorvane({"--simulate", "tiko40,fault=remove@6", "--sim-fast",
                                       "--headless", "-tiko40", ProgramFile()});
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    // No particular code is demanded, only a positive one. The last check looks up the failure
    // text for whatever code came back, so status and message have to agree.
    EXPECT_GT(run.exitCode, 0);
    EXPECT_NE(run.out.find("File not sent!"), std::string::npos) << run.out;
    // The exit code is the code of the write's failure (the board then cannot start either).
    EXPECT_NE(run.err.find("corvane: " + GetFailureText(run.exitCode) + " (" +
                           std::to_string(run.exitCode) + ")"),
              std::string::npos)
        << run.err;
}

// --- listing and tracing -----------------------------------------------------------------

// Without --simulate the real bus is asked; a machine without boards (or without a USB bus at
// all) gets the plain answer, a machine with boards one line of five or six fields per board.
TEST_F(CorvaneExecutableTest, ListOnTheRealBusNeverFails)
{
    const CorvaneRun run = RunCorvane({"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (run.out != "No board attached.\n") {
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            // Four tabs make five fields. The fifth tab brings the sixth field, which is there
            // when a board cannot be opened and gives the cause.
            const auto tabs = std::count(line.begin(), line.end(), '\t');
            EXPECT_TRUE(tabs == 4 || tabs == 5) << line;
            // A line begins with the number of the board's kind, such as 5 or 14. The cast is
            // needed because isdigit is undefined for negative values, which a plain char can
            // hold.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line.front()))) << line;
        }
    }
}

TEST_F(CorvaneExecutableTest, ListShowsEverySimulatedBoard)
{
    REQUIRE_BOARD("tiko40", 5);
    REQUIRE_BOARD("pv", 14);
    const CorvaneRun run = RunCorvane({"--simulate", "tiko40;pv", "--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Position 0 and the line break before 14 below fix the order: boards are listed as --simulate
    // names them.
    EXPECT_EQ(run.out.find("5\tTIKO 40P\t"), 0u) << run.out;
    // The line break directly after the last field shows that no cause follows: these boards can
    // be opened.
    EXPECT_NE(run.out.find("\tsim/tiko40/1\tUSB\\VID_12BF&PID_00D0&REV_0100\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n14\tPacer Vettle\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\tsim/pv/1\tHID\\VID_12BF&PID_00A1&REV_0100\n"), std::string::npos)
        << run.out;
    // Two line breaks for two boards, so there is no heading or closing line that a reader of the
    // list would have to skip.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
}

// The unattended write to a TIKO DSP16 as the wire trace records it: hold while the board is
// listed, then erase, the records with every fourth byte 0, the end record and execute.
TEST_F(CorvaneExecutableTest, TraceOfATikoDsp16WriteHoldsTheFixedFramesInOrder)
{
    REQUIRE_BOARD("tikodsp16", 13);
    // The values 0x40 to 0x4F are all different and none is 0x00 or 0xFF, so a byte that was
    // moved, cleared or left blank shows up in the comparison.
    std::vector<std::uint8_t> data(16);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    const std::string file = dir.File("dsp.hex");
    std::ofstream(file) << HexRecord(0, 0x0000, data) << "\n" << HexRecord(1, 0) << "\n";
    const std::string trace = dir.File("wire.jsonl");
    const CorvaneRun run = RunCorvane({"--simulate", "tikodsp16", "--sim-fast", "--sim-trace",
                                       trace, "--headless", "-tikodsp16", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    using Bytes = std::vector<std::uint8_t>;
    const Bytes hold = {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
    // The expected frames in order, without the holds: erase, an address record, 16 data records,
    // the end record and execute, 20 in all.
    std::vector<Bytes> frames = {{0x01, 0x02, 0x42, 0x20, 0x04}};
    // Puts 0x03 in front of a HEX record in binary form and frames it. The framing comes from
    // BlockFrame itself, so this test proves the content and order of the records, not the frame
    // format.
    const auto record = [&](const Bytes& bytes) {
        Bytes payload{0x03};
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        frames.push_back(BlockFrame::Build(payload));
    };
    // An extended linear address record with upper address 0. Its bytes add up to 6, so the
    // checksum is 0x100 - 6 = 0xFA.
    record({0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFA});
    // The file has 16 bytes, yet 256 are expected on the wire: the rest of the block is sent as
    // 0xFF, in 16 records of 16 bytes.
    for (unsigned offset = 0; offset < 256; offset += 16) {
        Bytes line = {0x10, 0x00, static_cast<std::uint8_t>(offset), 0x00};
        // The sum starts with the length and the low address byte; the other two header bytes are
        // 0 and add nothing.
        unsigned sum = 0x10 + offset;
        for (unsigned address = offset; address < offset + 16; ++address) {
            // The test for every fourth byte comes first, so it also applies to the filling:
            // address 3 gives 0 and not 0x43, address 4 gives 0x44, address 16 gives 0xFF and
            // address 19 gives 0 again.
            const std::uint8_t byte = address % 4 == 3 ? 0 : address < 16 ? data[address] : 0xFF;
            line.push_back(byte);
            sum += byte;
        }
        // The checksum brings the sum of the record to 0 modulo 256. For offset 0 the sum is
        // 0x364, so 0x100 - 0x64 = 0x9C; for offset 0x10 it is 0xC14, which gives 0xEC. If the low
        // byte is 0, the cast turns 0x100 into 0.
        line.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
        record(line);
    }
    record({0x00, 0x00, 0x00, 0x01, 0xFF});
    frames.push_back({0x01, 0x05, 0xA5, 0x50, 0x04});

    const auto transfers = ReadWireTrace(trace);
    std::size_t holds = 0;
    for (const auto& transfer : transfers) {
        EXPECT_EQ(transfer.board, "tikodsp16");
        EXPECT_EQ(transfer.channel, "hid");
        EXPECT_TRUE(transfer.out);
        // An assertion, because frameOf below cuts pieces out of these bytes without checking
        // their length.
        ASSERT_EQ(transfer.bytes.size(), 65u);
    }
    // Byte 0 of the report is skipped, the frame starts at byte 1. What follows the frame in the
    // report is not compared.
    const auto frameOf = [&](std::size_t i, std::size_t length) {
        return Bytes(transfers[i].bytes.begin() + 1, transfers[i].bytes.begin() + 1 + length);
    };
    // The number of holds depends on how long the board is listed before the write, so they are
    // counted and not fixed. The bound is tested first, so frameOf is not called past the end.
    while (holds < transfers.size() && frameOf(holds, hold.size()) == hold) {
        ++holds;
    }
    EXPECT_GE(holds, 1u);
    // The exact total rules out traffic after execute, and it has to hold before the loop uses
    // holds + i as an index.
    ASSERT_EQ(transfers.size(), holds + frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frameOf(holds + i, frames[i].size()), frames[i]) << "frame " << i;
    }
}

// --read and --erase follow the window's Receive and Erase buttons: a board whose bootloader
// cannot be read back (the robot, the Tilecores board, whose Receive only offers its debugging
// dialog) or erased (the ARM HID loader) is refused with 16, and no file is written, instead of
// saving a blank image as if it had been read.
TEST_F(CorvaneExecutableTest, ReadAndEraseRefuseBoardsThatCannotDoThem)
{
    REQUIRE_BOARD("pv", 14);
    REQUIRE_BOARD("armhid", 7);
    REQUIRE_BOARD("tilecores", 24);
    struct Case {
        const char* board;
        bool read;
    };
    // Read is tried on the robot and the Tilecores board, erase on the ARM loader. No board switch
    // is given, so the refusal rests on the attached board.
    for (const Case c : {Case{"pv", true}, Case{"armhid", false}, Case{"tilecores", true}}) {
        const std::string out = dir.File(std::string(c.board) + ".hex");
        std::vector<std::string> arguments = {"--simulate", c.board, "--sim-fast", "--headless"};
        if (c.read) {
            arguments.insert(arguments.end(), {"--read", out});
        } else {
            arguments.push_back("--erase");
        }
        const CorvaneRun run = RunCorvane(arguments);
        EXPECT_EQ(run.exitCode, 16) << c.board << ": " << run.err;
        EXPECT_NE(run.err.find("Function not supported for this device!"), std::string::npos)
            << c.board << ": " << run.err;
        // For the two reads this is the path given to --read, so a refused read must not leave
        // even an empty file there.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.board;
    }
}

// A board that is there but cannot be opened ends the run with 17 and its cause (the text
// naming the udev rule, or another program holding the board), whether it is attached at the
// start or while the run waits; never an abort.
TEST_F(CorvaneExecutableTest, BoardThatCannotBeOpenedEndsTheRunWithItsCause)
{
    REQUIRE_BOARD("tiko40", 5);
    REQUIRE_BOARD("kx330", 16);
    const struct {
        std::string access;
        std::string cause;
    } cases[] = {
        {"denied",
         "Permission denied opening sim/tiko40/1: install the udev rule 60-corvane.rules"},
        {"busy", "sim/tiko40/1 is in use by another program: close the program that holds the "
                 "board, or replug the board"},
    };
    // The KX330 family is opened to be started before each job: a failure there ends the run
    // as well, rather than a wait for a board that is already there.
    const std::pair<std::string, std::string> boards[] = {{"tiko40", "-tiko40"},
                                                          {"kx330", "-kx330"}};
    // Two causes, two boards, two times of attaching and three jobs make 24 runs, followed by two
    // listings for each cause.
    for (const auto& c : cases) {
        for (const auto& [name, boardSwitch] : boards) {
            // The texts are written for tiko40. A copy gets the name of the board under test in
            // place of those 6 characters, so "sim/tiko40/1" becomes "sim/kx330/1"; the original
            // stays as it is for the --list checks below.
            std::string cause = c.cause;
            cause.replace(cause.find("tiko40"), 6, name);
            for (const std::string& board :
                 {name + ",access=" + c.access, name + ",access=" + c.access + ",attach=1000"}) {
                for (const std::vector<std::string>& job :
                     {std::vector<std::string>{boardSwitch, ProgramFile()},
                      {"--erase"},
                      {"--read", dir.File("out.hex")}}) {
                    // The time limit keeps a run from waiting without end if the failure to open
                    // were taken for a missing board; the run would then not end with 17.
                    std::vector<std::string> arguments = {
                        "--simulate", board, "--sim-fast", "--headless", "--wait-timeout", "5"};
                    arguments.insert(arguments.end(), job.begin(), job.end());
                    const CorvaneRun run = RunCorvane(arguments);
                    const std::string what = board + " " + job.front();
                    EXPECT_EQ(run.signal, 0) << what << ": " << run.err;
                    EXPECT_EQ(run.exitCode, 17) << what << ": " << run.err;
                    EXPECT_NE(run.err.find("corvane: USB not open (17)\n"), std::string::npos)
                        << what << ": " << run.err;
                    EXPECT_NE(run.err.find(cause), std::string::npos) << what << ": " << run.err;
                    EXPECT_EQ(run.err.find("giving up"), std::string::npos)
                        << what << ": " << run.err;
                    // Said once, not once by the failure and again by its detail.
                    EXPECT_EQ(run.err.find("USB not open"), run.err.rfind("USB not open"))
                        << what << ": " << run.err;
                    // Equal first and last positions mean at most one occurrence, and would also
                    // hold for none. The earlier check that the text is present makes it exactly
                    // one.
                    EXPECT_EQ(run.err.find(cause), run.err.rfind(cause)) << what << ": " << run.err;
                }
            }
        }
        // --list marks the board with the same cause, in its text and its JSON.
        const CorvaneRun list = RunCorvane({"--simulate", "tiko40,access=" + c.access, "--list"});
        // A board that cannot be opened is still listed, and the listing itself succeeds.
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_NE(list.out.find("\t" + c.cause), std::string::npos) << list.out;
        const CorvaneRun json =
            RunCorvane({"--simulate", "tiko40,access=" + c.access, "--list", "--json"});
        EXPECT_NE(json.out.find("\"access\":\"" + c.cause), std::string::npos) << json.out;
    }
}

}  // namespace
