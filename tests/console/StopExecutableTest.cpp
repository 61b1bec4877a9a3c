#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "RecordText.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"
#include "sim/WireTraceReader.h"

// Ctrl-C and SIGTERM in the middle of a board operation, run through the real executable on
// virtual time: the simulated board raises the signal while its N-th wire message moves
// (fault=sigint@N), so the moment is exact and nothing really sleeps.
namespace {

class StopExecutableTest : public ::testing::Test {
protected:
    // A program of `length` bytes at `address` with a changing pattern.
    std::string ProgramFile(std::uint32_t address, std::size_t length)
    {
        const std::string file = dir.File("program.hex");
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

    TempDir dir;
};

struct StopCase {
    const char* what;
    const char* board;
    // The job's arguments after the board; "PROGRAM" stands for the program file.
    std::vector<std::string> job;
    std::uint32_t address;
    // The wire message during which the signal comes: about the middle of the job.
    int message;
    int signal;
    const char* stopLine;
    // A programmer board ends a stopped job as a finished one, releasing the target chip from
    // programming mode; a bootloader board is not started.
    bool releasesTarget = false;
};

std::string Fault(const StopCase& stop)
{
    return std::string(stop.board) + ",fault=" + (stop.signal == SIGINT ? "sigint@" : "sigterm@") +
           std::to_string(stop.message);
}

// The messages the host wrote, as hex, from `first` on.
std::vector<std::string> HostWrites(const std::vector<TracedTransfer>& trace, std::size_t first)
{
    std::vector<std::string> writes;
    for (std::size_t i = first; i < trace.size(); ++i) {
        if (trace[i].out && !trace[i].error) {
            writes.push_back(trace[i].Hex());
        }
    }
    return writes;
}

// Three board families (dsPIC bootloader, PIC bootloader, programmer board) and a block
// bootloader; a write, a read and an erase. Each stops within a second of bus time after the
// signal, with the transfer under way completed, says what it did and how the chip is left, is
// not started, and exits 128 + the signal.
TEST_F(StopExecutableTest, ASignalStopsTheOperationAtTheNextSafePoint)
{
    // clang-format off
    const std::vector<StopCase> cases = {
        {"KX330 write", "kx330", {"-kx330", "PROGRAM"}, 0, 1000, SIGINT, "Write stopped "},
        {"TIKO 40P write", "tiko40", {"-tiko40", "PROGRAM"}, 0x800, 2500, SIGTERM,
         "Write stopped after "},
        {"TB5201 write", "tb5201", {"-chip", "18F4550", "PROGRAM"}, 0x800, 12000, SIGINT,
         "Write stopped after ", true},
        {"VOLC (P16) write", "volcdsp16", {"-volcdsp16", "PROGRAM"}, 0x1000, 500, SIGINT,
         "Write stopped after "},
        {"KX330 read", "kx330", {"--read", "READ"}, 0, 400, SIGINT, "Read stopped "},
        {"VOLC (P16) erase", "volcdsp16", {"--erase"}, 0, 3, SIGTERM, "Erase stopped after "},
    };
    // clang-format on
    for (const StopCase& stop : cases) {
        SCOPED_TRACE(stop.what);
        const std::string program = ProgramFile(stop.address, 16384);
        const std::string readFile = dir.File("read.hex");
        const std::string trace = dir.File("trace.json");
        const auto arguments = [&](const std::string& board) {
            std::vector<std::string> words = {"--headless", "--simulate",  board,
                                              "--sim-fast", "--sim-trace", trace};
            for (const std::string& word : stop.job) {
                words.push_back(word == "PROGRAM" ? program : word == "READ" ? readFile : word);
            }
            return words;
        };
        // The whole job, for what it sends at its end.
        const CorvaneRun whole = RunCorvane(arguments(stop.board));
        ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
        const std::vector<TracedTransfer> wholeTrace = ReadWireTrace(trace);
        ASSERT_GT(wholeTrace.size(), static_cast<std::size_t>(stop.message));
        std::filesystem::remove(readFile);

        const CorvaneRun stopped = RunCorvane(arguments(Fault(stop)));
        EXPECT_EQ(stopped.exitCode, 128 + stop.signal) << stopped.out << stopped.err;
        EXPECT_EQ(stopped.signal, 0);
        const std::string notice =
            stop.signal == SIGINT ? "corvane: interrupted; the " : "corvane: terminated; the ";
        EXPECT_NE(stopped.err.find(notice), std::string::npos) << stopped.err;
        EXPECT_NE(stopped.err.find(" stops at the next safe point.\n"), std::string::npos)
            << stopped.err;
        if (stop.signal == SIGTERM) {
            EXPECT_EQ(stopped.err.find("nterrupt"), std::string::npos) << stopped.err;
        }
        EXPECT_NE(stopped.out.find(stop.stopLine), std::string::npos) << stopped.out;
        EXPECT_NE(stopped.out.find("The board was not started"), std::string::npos) << stopped.out;
        EXPECT_EQ(stopped.out.find("File sent"), std::string::npos) << stopped.out;
        EXPECT_EQ(stopped.out.find("File received!"), std::string::npos) << stopped.out;
        EXPECT_EQ(stopped.out.find("Erase complete!"), std::string::npos) << stopped.out;
        EXPECT_FALSE(std::filesystem::exists(readFile));

        // Within a second of bus time, and sooner than the whole job.
        const std::vector<TracedTransfer> stoppedTrace = ReadWireTrace(trace);
        ASSERT_GE(stoppedTrace.size(), static_cast<std::size_t>(stop.message));
        const std::int64_t signalAt =
            stoppedTrace[static_cast<std::size_t>(stop.message) - 1].timeMs;
        EXPECT_LE(stoppedTrace.back().timeMs - signalAt, 1000);
        EXPECT_LT(stoppedTrace.size(), wholeTrace.size());

        // The last thing the whole job sends: on a bootloader board it starts the program, and
        // is not sent after the signal (the board stays in its bootloader); a programmer board
        // releases its target with it, as after a finished job.
        const std::vector<std::string> wholeWrites = HostWrites(wholeTrace, 0);
        ASSERT_FALSE(wholeWrites.empty());
        const std::vector<std::string> after =
            HostWrites(stoppedTrace, static_cast<std::size_t>(stop.message));
        if (stop.releasesTarget) {
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after.back(), wholeWrites.back());
        } else {
            EXPECT_EQ(std::count(after.begin(), after.end(), wholeWrites.back()), 0)
                << wholeWrites.back();
        }
    }
}

// A Bluetooth send stopped by Ctrl-C ends with 130, not as a success, and the robot's program
// is not launched.
TEST_F(StopExecutableTest, ASignalStopsABluetoothSend)
{
    const std::string example = std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex";
    const CorvaneRun run = RunCorvane(
        {"--headless", "--simulate", "pvbt,fault=sigint@6", "--sim-fast", "-pv", example});
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_NE(run.err.find("corvane: interrupted; the send stops at the next safe point.\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Operation cancelled."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("App launched!"), std::string::npos) << run.out;
}

}  // namespace
