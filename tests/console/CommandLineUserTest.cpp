// The command line as a user meets it, on the real executable: mistakes that end at once, the
// one-line failures, the exit status of signals, the notice of simulated boards, --json.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "RecordText.h"
#include "TestFiles.h"
#include "USB/framework/CorvaneException.h"
#include "console/CorvaneProcess.h"

namespace {

// Gives each test its own temporary folder and builds the inputs for runs of the real executable.
// The tests judge a run by its exit code or signal and by its two output streams, kept apart
// because failures and notices go to the error stream while normal output goes to the other.
class CommandLineUserTest : public ::testing::Test {
protected:
    // A small PIC18 program at 0x800 (one 256-byte block).
    std::string ProgramFile()
    {
        const std::string file = dir.File("blink.hex");
        WriteFile(file, HexRecord(0, 0x800, {0x00, 0x0E, 0x92, 0x6E, 0x0B, 0x0E, 0x93, 0x6E}) +
                            "\n" + HexRecord(1, 0) + "\n");
        return file;
    }

    // Every line of `text` parsed as JSON; a line that is no JSON object fails the test.
    static std::vector<nlohmann::json> JsonLines(const std::string& text)
    {
        std::vector<nlohmann::json> objects;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // With exceptions turned off, a bad line yields a discarded value instead of a throw,
            // so the check below reports the line itself. An empty line fails in the same way.
            const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
            objects.push_back(object);
        }
        return objects;
    }

    TempDir dir;
};

// A board that never comes: a run that does not end at once would wait until the limit.
const std::vector<std::string> kNoBoardYet = {"--simulate", "test,attach=999999", "--sim-fast"};

// Takes the first list by value, so the shared kNoBoardYet is not changed by a test that extends
// it.
std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

TEST_F(CommandLineUserTest, ProgramFileThatDoesNotLoadEndsTheRunAtOnce)
{
    WriteFile(dir.File("bad.hex"), HexRecord(0, 0x100, {1}) + "\n:0000000100\n");
    WriteFile(dir.File("notes.txt"), "not a program\n");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> errorParts;
    };
    const std::vector<Case> cases = {
        // A mistyped switch names a file without its '-'.
        {{"-h"},
         8,
         {"corvane: Could not open file. (8): no such file: h\n", "'-h' is no switch",
          "Try 'corvane --help'"}},
        {{"-tiko40", dir.File("missing.hex")}, 8, {"no such file: " + dir.File("missing.hex")}},
        {{"-tiko40", dir.File("bad.hex")},
         13,
         {"corvane: Not a valid HEX file, file may be corrupted. (13): " + dir.File("bad.hex") +
          ": line 2: "}},
        {{"-tiko40", dir.File("notes.txt")},
         15,
         {dir.File("notes.txt") + ": the file name must end in .hex, .s19, .srec, .s28, .s37, .mot or .bin"}},
    };
    for (const Case& c : cases) {
        // The board would attach far later than the 20 s limit, so a run that waited for it before
        // loading the file would not end with the expected code.
        const CorvaneRun run = RunCorvane(With(kNoBoardYet, c.arguments), {.limitMs = 20000});
        const std::string what = ::testing::PrintToString(c.arguments) + ": " + run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        for (const std::string& part : c.errorParts) {
            EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << what;
        }
        // This message belongs to waiting for a board; its absence shows that the file was checked
        // before that began.
        EXPECT_EQ(run.err.find("No device detected."), std::string::npos) << what;
        EXPECT_EQ(run.out, "");
    }
    // The hint belongs to mistyped switches only.
    const CorvaneRun missing = RunCorvane(With(kNoBoardYet, {"-tiko40", dir.File("missing.hex")}));
    EXPECT_EQ(missing.err.find("--help"), std::string::npos) << missing.err;
}

TEST_F(CommandLineUserTest, FailureIsOneLineAndItsReportNeedsVerbose)
{
    // The record's bytes add up to 0x10, which calls for checksum F0; FF makes it invalid.
    WriteFile(dir.File("bad.hex"), ":0300000001020AFF\n");
    const CorvaneRun plain = RunCorvane(With(kNoBoardYet, {"-tiko40", dir.File("bad.hex")}));
    EXPECT_EQ(plain.exitCode, 13);
    // Two line ends are allowed: one for the failure and one for the notice that boards are
    // simulated.
    EXPECT_EQ(std::count(plain.err.begin(), plain.err.end(), '\n'), 2) << plain.err;  // + notice
    EXPECT_EQ(plain.err.find("Location:"), std::string::npos) << plain.err;

    const CorvaneRun verbose =
        RunCorvane(With(kNoBoardYet, {"--verbose", "-tiko40", dir.File("bad.hex")}));
    EXPECT_EQ(verbose.exitCode, 13);
    for (const std::string& part : {GetVersionString() + "\n", std::string("Board Type: "),
                                   std::string("Location: FileTypeHEX.cpp @ ")}) {
        EXPECT_NE(verbose.err.find(part), std::string::npos) << part << " in " << verbose.err;
    }
}

TEST_F(CommandLineUserTest, RefusedBoardNamesTheSwitchThatAcceptsIt)
{
    // The board is attached but its switch is left out on purpose. The wait time-out ends the run,
    // which would otherwise go on waiting for a board it accepts.
    const CorvaneRun run =
        RunCorvane({"--simulate", "tiko28", "--sim-fast", "--wait-timeout", "2", ProgramFile()});
    EXPECT_NE(run.err.find("Unexpected device attached:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("This board is accepted with -tiko28."), std::string::npos) << run.err;
}

TEST_F(CommandLineUserTest, SimulatedBoardsAreAnnouncedOnceAlsoFromTheEnvironment)
{
    const std::string notice = "simulated boards: tiko40; no hardware is touched\n";
    const CorvaneRun given = RunCorvane({"--simulate", "tiko40", "--list"});
    const CorvaneRun inherited =
        RunCorvane({"--list"}, {.environment = {{"CORVANE_SIMULATE", "tiko40"}}});
    for (const CorvaneRun& run : {given, inherited}) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Comparing the whole error stream, not searching in it, proves that the notice appears
        // exactly once and that nothing else is printed.
        EXPECT_EQ(run.err, notice);
        EXPECT_EQ(run.out.find("5\tTIKO 40P\t"), 0u) << run.out;
    }
    // The real bus says nothing of the kind.
    EXPECT_EQ(RunCorvane({"--list"}).err, "");
}

TEST_F(CommandLineUserTest, StateFolderThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    // An ordinary file stands where the parent folder should be, so creating the state folder must
    // fail; the last check shows that this file was not replaced.
    WriteFile(dir.File("plain-file"), "x");
    const CorvaneRun run = RunCorvane({"--simulate", "tiko40", "--sim-fast", "--sim-state",
                                       dir.File("plain-file/state"), "-tiko40", ProgramFile()});
    EXPECT_EQ(run.exitCode, 33) << run.err;
    EXPECT_NE(run.err.find("--sim-state: cannot make the folder \"" + dir.File("plain-file/state")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");  // nothing was loaded or written
    EXPECT_EQ(ReadFile(dir.File("plain-file")), "x");
}

TEST_F(CommandLineUserTest, ChipForABoardThatTakesNoChipIsReportedAsIgnored)
{
    // Both options are given so that the warning has to name them together in one line. The exit
    // code is left unchecked, as the test is about the warning alone.
    const CorvaneRun run = RunCorvane({"--simulate", "armboot", "--sim-fast", "-chip", "18F4455",
                                       "-csv", "8bConfigData.csv", ProgramFile()});
    EXPECT_NE(run.err.find("corvane: warning: -chip 18F4455 and -csv 8bConfigData.csv ignored: "
                           "the ARM BOOTLOADER takes no chip.\n"),
              std::string::npos)
        << run.err;
    // A board that takes a chip uses it without a word.
    const CorvaneRun pic = RunCorvane(
        {"--simulate", "tiko40", "--sim-fast", "-chip", "18F4455", "-tiko40", ProgramFile()});
    EXPECT_EQ(pic.exitCode, 0) << pic.err;
    EXPECT_EQ(pic.err.find("ignored"), std::string::npos) << pic.err;
}

TEST_F(CommandLineUserTest, VersionLine)
{
    const CorvaneRun run = RunCorvane({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "corvane 3.1.0.0");
}

// The first example of --help, exactly as written, on a simulated board of that name.
TEST_F(CommandLineUserTest, FirstHelpExampleWorksAsWritten)
{
    const std::string help = RunCorvane({"--help"}).out;
    const auto examples = help.find("Examples:\n  ");
    ASSERT_NE(examples, std::string::npos) << help;
    // The offset 12 is the length of the searched text: 9 characters for "Examples:", a line end
    // and two spaces. The stream then holds the rest of that one line.
    std::istringstream line(
        help.substr(examples + 12, help.find('\n', examples + 12) - (examples + 12)));
    std::vector<std::string> words;
    // Reading ends before the word "write" or after four words, so text that follows the command
    // in the help line is not passed as arguments.
    for (std::string word; line >> word && words.size() < 4 && word != "write";) {
        words.push_back(word);
    }
    ASSERT_EQ(words.front(), "corvane");
    // RunCorvane takes the arguments without the program's name, so the name is checked and then
    // dropped.
    words.erase(words.begin());
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex",
                               dir.File("blink.hex"));
    // The board switch of the example names the simulated board.
    const std::string board = words.front().substr(1);
    // The simulated board comes through the environment and the file is found through the working
    // folder, so the example's own arguments stay unchanged; --sim-fast is the one addition, to
    // save time.
    const CorvaneRun run = RunCorvane(
        With({"--sim-fast"}, words),
        {.environment = {{"CORVANE_SIMULATE", board}}, .workingFolder = dir.Path().string()});
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(words) << run.err;
    // The example's file holds configuration words, which the run lists as not written.
    EXPECT_NE(run.out.find("File sent"), std::string::npos) << run.out;
}

// --- signals ------------------------------------------------------------------------------

// Real time, so that the write is still under way when the signal comes.
TEST_F(CommandLineUserTest, FirstSignalDuringTheWriteFinishesItTheSecondAborts)
{
    const std::vector<std::string> arguments = {"--simulate", "tiko40", "-tiko40", ProgramFile()};
    // The signal is sent once this text appears in the output, which ties it to the start of the
    // write and not to a guessed delay.
    const CorvaneRun finished = RunCorvane(arguments, {.signalWhenOut = "File sending..."});
    // 130 is 128 plus 2, the usual status for an interrupt: the run reports that it was
    // interrupted even though the write completed.
    EXPECT_EQ(finished.exitCode, 130) << finished.err;
    EXPECT_NE(finished.err.find("corvane: interrupted; the write under way is being finished. "
                                "Interrupt again to abort it, leaving the chip half-written.\n"),
              std::string::npos)
        << finished.err;
    EXPECT_NE(finished.out.find("File sent!"), std::string::npos) << finished.out;

    const CorvaneRun aborted = RunCorvane(
        arguments, {.signalWhenOut = "File sending...", .signalToSend = SIGTERM, .signalTimes = 2});
    // The second signal ends the process itself, so the run is judged by the signal that killed it
    // and not by an exit code.
    EXPECT_EQ(aborted.signal, SIGTERM) << aborted.err;
    EXPECT_EQ(aborted.out.find("File sent!"), std::string::npos) << aborted.out;
}

// --- --json ---------------------------------------------------------------------------------

TEST_F(CommandLineUserTest, JsonRunIsAStreamOfEventsEndingInTheResult)
{
    const CorvaneRun run =
        RunCorvane({"--json", "--simulate", "tiko40", "--sim-fast", "-tiko40", ProgramFile()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto events = JsonLines(run.out);
    ASSERT_FALSE(events.empty());
    std::set<std::string> kinds;
    std::vector<std::string> log;
    nlohmann::json lastWriting;
    for (const auto& event : events) {
        const std::string kind = event.at("event");
        kinds.insert(kind);
        if (kind == "log") {
            log.push_back(event.at("text"));
        } else if (kind == "progress") {
            // Checked for the progress events of every phase, so no phase may report more done
            // than its total.
            EXPECT_LE(event.at("done").get<long long>(), event.at("total").get<long long>());
            if (event.at("phase") == "Writing") {
                EXPECT_EQ(event.at("unit"), "bytes");
                // Overwritten by each later event of this phase, so after the loop it holds the
                // final one, which has to stand at 100 %.
                lastWriting = event;
            }
        }
    }
    // An exact set, so a successful run must contain all four kinds and no failure or warning
    // event.
    EXPECT_EQ(kinds, (std::set<std::string>{"start", "log", "progress", "result"}));
    EXPECT_EQ(log.back(), "File sent!");
    // Stays null when no writing event came; checking here gives a clear failure, where at() on
    // null would throw.
    ASSERT_TRUE(lastWriting.is_object());
    EXPECT_EQ(lastWriting.at("done"), lastWriting.at("total"));  // ends at 100 %
    const auto& result = events.back();
    EXPECT_EQ(result.at("event"), "result");
    EXPECT_EQ(result.at("exit_code"), 0);
    EXPECT_EQ(result.at("board"), "TIKO 40P");
    // The file holds 8 bytes, but the count is that of the whole 256-byte block at 0x800 that
    // contains them.
    EXPECT_EQ(result.at("bytes_written"), 256);
    EXPECT_EQ(lastWriting.at("total"), 256);
}

TEST_F(CommandLineUserTest, JsonFailureAndWarningEvents)
{
    WriteFile(dir.File("bad.hex"), ":0300000001020AFF\n");
    const CorvaneRun failed =
        RunCorvane(With({"--json"}, With(kNoBoardYet, {"-tiko40", dir.File("bad.hex")})));
    EXPECT_EQ(failed.exitCode, 13);
    const auto events = JsonLines(failed.out);
    // Start, failure and result are the entire stream: a file that does not load leads to no log
    // or progress events.
    ASSERT_EQ(events.size(), 3u) << failed.out;
    EXPECT_EQ(events[0].at("event"), "start");
    EXPECT_EQ(events[1].at("event"), "failure");
    EXPECT_EQ(events[1].at("code"), 13);
    EXPECT_EQ(events[1].at("message"), GetFailureText(13));
    EXPECT_EQ(events[1].at("detail").get<std::string>().find(dir.File("bad.hex")), 0u);
    // Compares the complete object, so an added or renamed field fails too. The board is empty and
    // the byte count 0 because the run ended before a board was found.
    EXPECT_EQ(events[2],
              (nlohmann::json{
                  {"event", "result"}, {"exit_code", 13}, {"board", ""}, {"bytes_written", 0}}));

    const CorvaneRun ignored =
        RunCorvane({"--json", "--simulate", "armboot", "--sim-fast", "-chip", "X", ProgramFile()});
    bool warned = false;
    for (const auto& event : JsonLines(ignored.out)) {
        // The event may come anywhere in the stream, so the flag stays set once a line matches on
        // kind, id and text together.
        warned =
            warned || (event.at("event") == "warning" && event.at("id") == "ignored" &&
                       event.at("text") == "-chip X ignored: the ARM BOOTLOADER takes no chip.");
    }
    EXPECT_TRUE(warned) << ignored.out;
}

TEST_F(CommandLineUserTest, ListAndBoardsAsJson)
{
    // Two different boards show that the list has one JSON object per board, in the order in which
    // they were given.
    const CorvaneRun list = RunCorvane({"--json", "--simulate", "tiko40;armhid", "--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const auto boards = JsonLines(list.out);
    ASSERT_EQ(boards.size(), 2u) << list.out;
    EXPECT_EQ(boards[0].at("kind"), 5);
    EXPECT_EQ(boards[0].at("name"), "TIKO 40P");
    EXPECT_EQ(boards[0].at("path"), "sim/tiko40/1");
    EXPECT_EQ(boards[1].at("kind"), 7);
    EXPECT_FALSE(boards[1].contains("access"));

    // --boards: the same kinds in JSON as in the table, each with every field.
    const auto kinds = JsonLines(RunCorvane({"--boards", "--json"}).out);
    const std::string table = RunCorvane({"--boards"}).out;
    ASSERT_FALSE(kinds.empty());
    for (const auto& kind : kinds) {
        for (const char* field :
             {"kind", "name", "switch", "transport", "simulate", "read", "erase", "verify"}) {
            EXPECT_TRUE(kind.contains(field)) << kind.dump();
        }
        // The line end before the number and the space after it make the match exact: kind 2
        // cannot be found in the row of kind 24 or in a later column.
        EXPECT_NE(table.find("\n" + std::to_string(kind.at("kind").get<int>()) + " "),
                  std::string::npos)
            << kind.dump();
    }
    // Every kind of board has its driver and simulator: 24 kinds under the header, none left out.
    EXPECT_EQ(kinds.size(), 24u);
    // The table has one line per kind plus the header, so 24 kinds make 25 line ends; a kind shown
    // in one form but not in the other would upset the count.
    EXPECT_EQ(static_cast<size_t>(std::count(table.begin(), table.end(), '\n')), kinds.size() + 1)
        << table;
    EXPECT_EQ(table.find("Not listed"), std::string::npos) << table;
}
