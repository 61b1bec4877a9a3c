#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordText.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"
#include "sim/WireTraceReader.h"

namespace {

// Several boards on one simulated bus: each its own path, memory and trace lines; --port picks
// one of them and leaves the others untouched.
class ManyBoardsTest : public ::testing::Test {
protected:
    // A small PIC18 program at 0x800 that every PIC18 board takes.
    std::string ProgramFile()
    {
        const std::string file = dir.File("blink.hex");
        std::ofstream(file) << HexRecord(0, 0x800,
                                         {0x00, 0x0E, 0x92, 0x6E, 0x0B, 0x0E, 0x93, 0x6E, 0x0C,
                                          0x0E, 0x94, 0x6E, 0x00, 0x0E, 0x95, 0x6E})
                            << "\n"
                            << HexRecord(0, 0x810, {0x89, 0x6A, 0x8A, 0x6A, 0x8B, 0x6A, 0x12, 0x00})
                            << "\n"
                            << HexRecord(1, 0) << "\n";
        return file;
    }

    static std::vector<std::uint8_t> Program()
    {
        return {0x00, 0x0E, 0x92, 0x6E, 0x0B, 0x0E, 0x93, 0x6E, 0x0C, 0x0E, 0x94, 0x6E,
                0x00, 0x0E, 0x95, 0x6E, 0x89, 0x6A, 0x8A, 0x6A, 0x8B, 0x6A, 0x12, 0x00};
    }

    // The program's bytes in a board's flash file of the state folder (empty when the file is
    // missing).
    std::vector<std::uint8_t> FlashAt0x800(const std::string& state, const std::string& board)
    {
        std::ifstream in(std::filesystem::path(state) / (board + ".flash.bin"), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < 0x800 + Program().size()) {
            return {};
        }
        return {bytes.begin() + 0x800, bytes.begin() + 0x800 + Program().size()};
    }

    std::string StateFolder()
    {
        const std::string state = dir.File("state");
        std::filesystem::create_directories(state);
        return state;
    }

    // The boards of a trace that were sent anything.
    static std::set<std::string> BoardsSentTo(const std::string& trace)
    {
        std::set<std::string> boards;
        for (const TracedTransfer& transfer : ReadWireTrace(trace)) {
            if (transfer.out) {
                boards.insert(transfer.board);
            }
        }
        return boards;
    }

    // The transfers of one board as (dir, channel, bytes), without times.
    static std::vector<std::string> TransfersOf(const std::string& trace, const std::string& board)
    {
        std::vector<std::string> transfers;
        for (const TracedTransfer& transfer : ReadWireTrace(trace)) {
            if (transfer.board == board) {
                transfers.push_back(std::string(transfer.out ? "out " : "in ") + transfer.channel +
                                    " " + transfer.Hex());
            }
        }
        return transfers;
    }

    // Every line of `text` parsed as JSON; a line that is no JSON object fails the test.
    static std::vector<nlohmann::json> JsonLines(const std::string& text)
    {
        std::vector<nlohmann::json> objects;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
            objects.push_back(object);
        }
        return objects;
    }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempDir dir;
};

// Four PIC18 boards of three kinds, each accepted by its own switch.
const std::string kFourBoards = "tiko40;tiko40;tiko28;pc";
const std::vector<std::string> kFourSwitches = {"-tiko40", "-tiko28", "-pc"};

// Boards of one kind named in a list get their own names, paths, state files and trace lines.
TEST_F(ManyBoardsTest, EveryBoardOfAListHasItsOwnPathAndMemory)
{
    const CorvaneRun list =
        RunCorvane({"--simulate", "tiko40;tiko40;tiko40;kx330", "--sim-fast", "--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    for (const char* path :
         {"\tsim/tiko40/1\t", "\tsim/tiko40-2/1\t", "\tsim/tiko40-3/1\t", "\tsim/kx330/1\t"}) {
        EXPECT_NE(list.out.find(path), std::string::npos) << path << "\n" << list.out;
    }

    // Each board keeps its memory under its own name: what one run wrote to one board is read
    // back from that board by a later run, and only from it.
    const std::string state = StateFolder();
    const std::string trace = dir.File("trace.jsonl");
    const CorvaneRun write = RunCorvane({"--simulate", "tiko40;tiko40;tiko40", "--sim-fast",
                                         "--sim-state", state, "--sim-trace", trace, "--headless",
                                         "--port", "sim/tiko40-3/1", "-tiko40", ProgramFile()});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    EXPECT_EQ(BoardsSentTo(trace), std::set<std::string>{"tiko40-3"});
    EXPECT_EQ(FlashAt0x800(state, "tiko40-3"), Program());
    for (const char* other : {"tiko40", "tiko40-2"}) {
        EXPECT_EQ(FlashAt0x800(state, other), std::vector<std::uint8_t>(Program().size(), 0xFF))
            << other;
    }
}

// With board switches given, the board they accept is written wherever it stands in probe
// order: a board of another kind found first (even one that cannot be opened) does not hide it.
TEST_F(ManyBoardsTest, TheBoardTheSwitchesAcceptIsWrittenWhereverItIsProbed)
{
    const struct {
        std::string boards;
        std::string boardSwitch;
        std::string written;
        std::string other;  // left as it was (every board found is held, not written)
    } cases[] = {
        {"tiko28;tiko40", "-tiko40", "tiko40", "tiko28"},
        {"tiko40;tiko28", "-tiko28", "tiko28", "tiko40"},
        {"tiko28,access=denied;tiko40", "-tiko40", "tiko40", "tiko28"},
        {"tiko40;tiko40", "-tiko40", "tiko40", "tiko40-2"},
    };
    for (const auto& c : cases) {
        const std::string state = StateFolder();
        std::filesystem::remove_all(state);
        const CorvaneRun run = RunCorvane({"--simulate", c.boards, "--sim-fast", "--sim-state",
                                           state, "--headless", c.boardSwitch, ProgramFile()});
        EXPECT_EQ(run.exitCode, 0) << c.boards << ": " << run.err;
        EXPECT_EQ(FlashAt0x800(state, c.written), Program()) << c.boards;
        EXPECT_EQ(FlashAt0x800(state, c.other), std::vector<std::uint8_t>(Program().size(), 0xFF))
            << c.boards;
    }
    // The ARM HID board that cannot be opened stood first and ended the run with 17.
    const std::string dsp = dir.File("dsp.hex");
    std::ofstream(dsp) << HexRecord(0, 0, {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                                           0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40})
                       << "\n"
                       << HexRecord(1, 0) << "\n";
    const std::string trace = dir.File("dsp.jsonl");
    const CorvaneRun run = RunCorvane({"--simulate", "armhid,access=denied;tikodsp16",
                                       "--sim-fast", "--sim-trace", trace, "--headless",
                                       "--wait-timeout", "5", "-tikodsp16", dsp});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(BoardsSentTo(trace), std::set<std::string>{"tikodsp16"});
}

// --port acts on the named board only, for every job; the other boards' traces hold nothing
// sent to them.
TEST_F(ManyBoardsTest, PortActsOnTheNamedBoardOnly)
{
    const std::vector<std::vector<std::string>> jobs = {
        {"-tiko40", "PROGRAM"},
        {"-tiko40", "--verify", "PROGRAM"},
        {"-tiko40", "--read", "READ"},
        {"-tiko40", "--erase"},
    };
    for (const std::string port : {"sim/tiko40/1", "sim/tiko40-2/1"}) {
        for (std::vector<std::string> job : jobs) {
            for (std::string& argument : job) {
                argument = argument == "PROGRAM" ? ProgramFile()
                           : argument == "READ"  ? dir.File("read.hex")
                                                 : argument;
            }
            const std::string trace = dir.File("trace.jsonl");
            std::vector<std::string> arguments = {"--simulate",
                                                  "tiko40;tiko40,fault=remove@3;kx330",
                                                  "--sim-fast",
                                                  "--sim-trace",
                                                  trace,
                                                  "--headless",
                                                  "--wait-timeout",
                                                  "5",
                                                  "--port",
                                                  port};
            arguments.insert(arguments.end(), job.begin(), job.end());
            const CorvaneRun run = RunCorvane(arguments);
            const std::string what = port + " " + job[1];
            const std::string board = port.substr(4, port.size() - 6);
            if (board == "tiko40-2") {
                // The fault is this board's alone: its third message removes it.
                EXPECT_NE(run.exitCode, 0) << what << ": " << run.err;
            } else {
                EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
            }
            EXPECT_EQ(BoardsSentTo(trace), std::set<std::string>{board}) << what;
        }
    }
}

// A --port that names no attached board says so and lists what is attached, then waits like
// any run: for the board to come, or until --wait-timeout.
TEST_F(ManyBoardsTest, PortOfNoAttachedBoardWaitsAndSaysWhatIsAttached)
{
    const std::string trace = dir.File("trace.jsonl");
    const CorvaneRun none =
        RunCorvane({"--simulate", "tiko40;kx330", "--sim-fast", "--sim-trace", trace, "--headless",
                    "--wait-timeout", "2", "--port", "1-1.2", "-tiko40", ProgramFile()});
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_NE(none.err.find("corvane: no board at --port 1-1.2; attached: sim/tiko40/1 (TIKO 40P), "
                            "sim/kx330/1 ("),
              std::string::npos)
        << none.err;
    EXPECT_TRUE(BoardsSentTo(trace).empty());

    const CorvaneRun later = RunCorvane({"--simulate", "tiko40;tiko40,attach=3000", "--sim-fast",
                                         "--sim-trace", trace, "--headless", "--wait-timeout", "10",
                                         "--port", "sim/tiko40-2/1", "-tiko40", ProgramFile()});
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_NE(later.err.find("no board at --port sim/tiko40-2/1; attached: sim/tiko40/1"),
              std::string::npos)
        << later.err;
    EXPECT_EQ(BoardsSentTo(trace), std::set<std::string>{"tiko40-2"});

    const CorvaneRun empty = RunCorvane({"--simulate", "tiko40", "--sim-fast", "--headless",
                                         "--port", "", "-tiko40", ProgramFile()});
    EXPECT_EQ(empty.exitCode, 33) << empty.err;
    EXPECT_NE(empty.err.find("'--port' needs a board's path"), std::string::npos) << empty.err;
}

// --all writes every board at once; each board's wire is exactly what a write of that board
// alone puts on it, and its memory holds the program.
TEST_F(ManyBoardsTest, AllWritesEveryBoardAsAOneBoardRunWould)
{
    const std::string state = StateFolder();
    const std::string trace = dir.File("all.jsonl");
    std::vector<std::string> arguments = {"--simulate",  kFourBoards,  "--sim-fast",
                                          "--sim-state", state,        "--sim-trace",
                                          trace,         "--headless", "--all"};
    arguments.insert(arguments.end(), kFourSwitches.begin(), kFourSwitches.end());
    arguments.push_back(ProgramFile());
    const CorvaneRun run = RunCorvane(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* board : {"tiko40", "tiko40-2", "tiko28", "pc"}) {
        EXPECT_EQ(FlashAt0x800(state, board), Program()) << board;
        EXPECT_NE(run.out.find("[sim/" + std::string(board) + "/1] File sent!\n"),
                  std::string::npos)
            << board << "\n"
            << run.out;
    }
    // The table: a line per board with its result.
    EXPECT_NE(run.out.find("BOARD           PATH"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("TIKO 40P        sim/tiko40-2/1     18F4455       "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("TIKO 28P        sim/tiko28/1       18F2455       "), std::string::npos)
        << run.out;

    const struct {
        std::string board;
        std::string alone;
        std::string boardSwitch;
    } kinds[] = {
        {"tiko40-2", "tiko40", "-tiko40"}, {"tiko28", "tiko28", "-tiko28"}, {"pc", "pc", "-pc"}};
    for (const auto& kind : kinds) {
        const std::string single = dir.File("single.jsonl");
        ASSERT_EQ(RunCorvane({"--simulate", kind.alone, "--sim-fast", "--sim-trace", single,
                              "--headless", kind.boardSwitch, ProgramFile()})
                      .exitCode,
                  0);
        const auto alone = TransfersOf(single, kind.alone);
        ASSERT_FALSE(alone.empty());
        EXPECT_EQ(TransfersOf(trace, kind.board), alone) << kind.board;
    }
}

// A fault given to one board fails that board alone, with its own code; the others are written.
// The exit status says that some failed; with one board only it is that board's own code.
TEST_F(ManyBoardsTest, AFaultFailsItsBoardAlone)
{
    const std::string state = StateFolder();
    std::vector<std::string> arguments = {
        "--json",     "--simulate",  "tiko40;tiko40,fault=remove@40;tiko28;pc,fault=drop@12",
        "--sim-fast", "--sim-state", state,
        "--all"};
    arguments.insert(arguments.end(), kFourSwitches.begin(), kFourSwitches.end());
    arguments.push_back(ProgramFile());
    const CorvaneRun run = RunCorvane(arguments);
    EXPECT_EQ(run.exitCode, 80) << run.out;
    const auto events = JsonLines(run.out);
    ASSERT_FALSE(events.empty());
    // Every event of a board carries its path (the run's own first line, `start`, belongs to no
    // board); the last result lists every board.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (events[i].at("event") != "message" && events[i].at("event") != "start") {
            EXPECT_TRUE(events[i].contains("path")) << events[i];
        }
    }
    const nlohmann::json& result = events.back();
    EXPECT_EQ(result.at("event"), "result");
    EXPECT_EQ(result.at("exit_code"), 80);
    std::map<std::string, int> codes;
    for (const auto& board : result.at("boards")) {
        codes[board.at("path")] = board.at("exit_code");
    }
    ASSERT_EQ(codes.size(), 4u) << result;
    EXPECT_EQ(codes["sim/tiko40/1"], 0);
    EXPECT_EQ(codes["sim/tiko28/1"], 0);
    EXPECT_NE(codes["sim/tiko40-2/1"], 0);
    EXPECT_NE(codes["sim/pc/1"], 0);
    EXPECT_EQ(FlashAt0x800(state, "tiko40"), Program());
    EXPECT_EQ(FlashAt0x800(state, "tiko28"), Program());

    // Each failing board alone fails with the code it gets in --all.
    for (const auto& [board, code] : {std::pair{"tiko40,fault=remove@40", codes["sim/tiko40-2/1"]},
                                      std::pair{"pc,fault=drop@12", codes["sim/pc/1"]}}) {
        const std::string kind = std::string(board).substr(0, std::string(board).find(','));
        const CorvaneRun alone = RunCorvane({"--simulate", board, "--sim-fast", "--headless",
                                             "--wait-timeout", "5", "-" + kind, ProgramFile()});
        const CorvaneRun all =
            RunCorvane({"--simulate", board, "--sim-fast", "--headless", "--wait-timeout", "5",
                        "--all", "-" + kind, ProgramFile()});
        EXPECT_EQ(all.exitCode, code) << board << ": " << all.err;
        EXPECT_EQ(alone.exitCode, code) << board << ": " << alone.err;
    }
}

// --all with --read (a file per board), --erase and --verify; boards the switches do not accept
// are left alone.
TEST_F(ManyBoardsTest, AllReadsErasesAndVerifiesEveryBoard)
{
    const std::string state = StateFolder();
    const auto run = [&](std::vector<std::string> job) {
        std::vector<std::string> arguments = {
            "--simulate", "tiko40;tiko40;kx330", "--sim-fast", "--sim-state",
            state,        "--headless",          "--all",      "-tiko40"};
        arguments.insert(arguments.end(), job.begin(), job.end());
        return RunCorvane(arguments);
    };
    const CorvaneRun write = run({"--verify", ProgramFile()});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    EXPECT_NE(write.err.find("corvane: sim/kx330/1 (KX330) is left alone: the board switches "
                             "given do not accept it."),
              std::string::npos)
        << write.err;
    EXPECT_EQ(write.err.find("Not verified"), std::string::npos) << write.err;

    const std::string readBack = dir.File("readback.hex");
    const CorvaneRun read = run({"--read", readBack});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    for (const char* file : {"readback-sim_tiko40_1.hex", "readback-sim_tiko40-2_1.hex"}) {
        const std::string text = ReadText(dir.File(file));
        // The program's first record, as the board holds it, is in the file read back.
        EXPECT_NE(text.find("000E926E0B0E936E0C0E946E000E956E"), std::string::npos) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(readBack));

    const CorvaneRun erase = run({"--erase"});
    ASSERT_EQ(erase.exitCode, 0) << erase.err;
    for (const char* board : {"tiko40", "tiko40-2"}) {
        EXPECT_EQ(FlashAt0x800(state, board), std::vector<std::uint8_t>(Program().size(), 0xFF))
            << board;
    }
}

// --watch writes each board as it is plugged in, once per attachment, and ends after --count
// boards with the totals; Ctrl-C ends it after the writes under way.
TEST_F(ManyBoardsTest, WatchWritesEachBoardOnceAsItArrives)
{
    const std::string trace = dir.File("watch.jsonl");
    const CorvaneRun run =
        RunCorvane({"--simulate",
                    "tiko40;tiko40,attach=1500;tiko40,attach=3000;tiko40,attach=3000;"
                    "tiko40,attach=6000;tiko40,attach=9000",
                    "--sim-fast", "--sim-trace", trace, "--headless", "--watch", "--count", "5",
                    "-tiko40", ProgramFile()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("corvane: 5 boards: 5 done, 0 failed;"), std::string::npos) << run.err;
    const std::string single = dir.File("single.jsonl");
    ASSERT_EQ(RunCorvane({"--simulate", "tiko40", "--sim-fast", "--sim-trace", single, "--headless",
                          "-tiko40", ProgramFile()})
                  .exitCode,
              0);
    // Each of the first five boards got one write, exactly as a one-board run; the sixth came
    // after the count and got nothing.
    for (const char* board : {"tiko40", "tiko40-2", "tiko40-3", "tiko40-4", "tiko40-5"}) {
        EXPECT_EQ(TransfersOf(trace, board), TransfersOf(single, "tiko40")) << board;
    }
    EXPECT_TRUE(TransfersOf(trace, "tiko40-6").empty());

    // Ctrl-C while it waits for the next board ends the run with the totals.
    const CorvaneRun interrupted =
        RunCorvane({"--simulate", "tiko40;tiko40,attach=99999999", "--sim-fast", "--headless",
                    "--watch", "-tiko40", ProgramFile()},
                   {.signalWhenOut = "[sim/tiko40/1] File sent!"});
    EXPECT_EQ(interrupted.signal, 0) << interrupted.err;
    EXPECT_EQ(interrupted.exitCode, 0) << interrupted.err;
    EXPECT_NE(interrupted.err.find("corvane: 1 board: 1 done, 0 failed;"), std::string::npos)
        << interrupted.err;
}

// --log: one JSON line per board and operation, the image's hash, synced before the board's
// result is printed; a log that cannot be written stops the run before any board is touched.
TEST_F(ManyBoardsTest, LogRecordsEveryBoardDurably)
{
    const std::string log = dir.File("boards.jsonl");
    std::vector<std::string> arguments = {"--simulate", kFourBoards, "--sim-fast", "--headless",
                                          "--log",      log,         "--all"};
    arguments.insert(arguments.end(), kFourSwitches.begin(), kFourSwitches.end());
    arguments.push_back(ProgramFile());
    ASSERT_EQ(RunCorvane(arguments).exitCode, 0);
    // A single-board run appends its line too.
    ASSERT_EQ(RunCorvane({"--simulate", "tiko40", "--sim-fast", "--headless", "--log", log,
                          "-tiko40", "--erase"})
                  .exitCode,
              0);
    const auto lines = JsonLines(ReadText(log));
    ASSERT_EQ(lines.size(), 5u);
    std::set<std::string> paths;
    for (std::size_t i = 0; i < 4; ++i) {
        const nlohmann::json& line = lines[i];
        paths.insert(line.at("path"));
        EXPECT_EQ(line.at("operation"), "write");
        EXPECT_EQ(line.at("exit_code"), 0);
        EXPECT_EQ(line.at("message"), "File sent!");
        EXPECT_EQ(line.at("file"), ProgramFile());
        EXPECT_EQ(line.at("sha256"), lines[0].at("sha256"));
        EXPECT_EQ(line.at("sha256").get<std::string>().size(), 64u);
        EXPECT_GT(line.at("bytes").get<long long>(), 0);
        for (const char* key : {"time", "kind", "board", "hardware_id", "chip", "chip_id",
                                "verified", "duration_s"}) {
            EXPECT_TRUE(line.contains(key)) << key << " in " << line;
        }
    }
    EXPECT_EQ(paths, (std::set<std::string>{"sim/tiko40/1", "sim/tiko40-2/1", "sim/tiko28/1",
                                            "sim/pc/1"}));
    EXPECT_EQ(lines[4].at("operation"), "erase");
    EXPECT_FALSE(lines[4].contains("sha256"));

    const std::string trace = dir.File("trace.jsonl");
    const CorvaneRun refused = RunCorvane(
        {"--simulate", "tiko40", "--sim-fast", "--sim-trace", trace, "--headless", "--log",
         dir.File("no-such-folder/boards.jsonl"), "--all", "-tiko40", ProgramFile()});
    EXPECT_EQ(refused.exitCode, 74) << refused.err;
    EXPECT_NE(
        refused.err.find("corvane: --log: cannot write \"" +
                         dir.File("no-such-folder/boards.jsonl") + "\": No such file or directory"),
        std::string::npos)
        << refused.err;
    EXPECT_TRUE(BoardsSentTo(trace).empty());
}

// Two processes appending to one log at once leave whole lines.
TEST_F(ManyBoardsTest, TwoProcessesLoggingIntoOneFileGiveWholeLines)
{
    const std::string log = dir.File("shared.jsonl");
    std::vector<std::string> arguments = {"--simulate", "tiko40;tiko40;tiko40;tiko40;tiko40",
                                          "--sim-fast", "--headless",
                                          "--log",      log,
                                          "--all",      "-tiko40",
                                          ProgramFile()};
    for (int round = 0; round < 3; ++round) {
        std::thread other([&arguments] { EXPECT_EQ(RunCorvane(arguments).exitCode, 0); });
        EXPECT_EQ(RunCorvane(arguments).exitCode, 0);
        other.join();
    }
    const auto lines = JsonLines(ReadText(log));
    EXPECT_EQ(lines.size(), 30u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.at("exit_code"), 0) << line;
    }
}

// The log line of a board is on the disk (written and synced) before its result is printed,
// seen from the system calls the program makes.
TEST_F(ManyBoardsTest, LogLineIsSyncedBeforeTheResultIsPrinted)
{
    if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::string log = dir.File("boards.jsonl");
    const std::string calls = dir.File("calls.txt");
    const std::string command =
        "strace -f -qq -y -s 512 -e trace=write,fsync -o '" + calls + "' '" + CORVANE_BINARY_DIR +
        "/corvane' --simulate 'tiko40;tiko40;tiko40' --sim-fast --headless --all --log '" + log +
        "' -tiko40 '" + ProgramFile() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> lines;
    {
        std::istringstream text(ReadText(calls));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
    }
    const auto find = [&lines](std::size_t from, const auto& matches) {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (matches(lines[i])) {
                return i;
            }
        }
        return lines.size();
    };
    const std::string logFd = "<" + log + ">";
    for (const std::string path : {"sim/tiko40/1", "sim/tiko40-2/1", "sim/tiko40-3/1"}) {
        const std::size_t written = find(0, [&](const std::string& line) {
            return line.find("write(") != std::string::npos &&
                   line.find(logFd) != std::string::npos &&
                   line.find("\\\"path\\\":\\\"" + path + "\\\"") != std::string::npos;
        });
        ASSERT_LT(written, lines.size()) << path << "\n" << ReadText(calls);
        const std::size_t synced = find(written, [&](const std::string& line) {
            return line.find("fsync(") != std::string::npos &&
                   line.find(logFd) != std::string::npos;
        });
        const std::size_t printed = find(0, [&](const std::string& line) {
            return line.find("write(1") != std::string::npos &&
                   line.find("[" + path + "] File sent!") != std::string::npos;
        });
        EXPECT_LT(synced, printed) << path;
        EXPECT_LT(printed, lines.size()) << path;
    }
}

}  // namespace
