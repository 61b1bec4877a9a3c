/*
 * Runs the application object inside the test process, with string streams in place of the
 * console, and checks its exit code, standard output and standard error. The tests go through
 * RunApp, which builds a new CCorvanev3App, runs it once and returns an Outcome. The conversion
 * and info tests first write small record files to a temporary directory and then compare
 * messages, file contents or file sizes. LastFailureCode is shared by the whole process, so a run
 * has to leave it equal to the code it returns.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sstream>

#include "BoardSurvey.h"
#include "CCorvanev3App.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "USB/framework/CorvaneException.h"

namespace {

// Keeps the two output streams apart, so that a test can demand silence on one of them while it
// checks the other.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Starts from a new application each time, so no switches carry over between calls; only the
// global LastFailureCode does. When switches is not null, the parsed switches are copied out
// before the application goes out of scope.
Outcome RunApp(const std::vector<std::string>& arguments, CommandLineSwitches* switches = nullptr,
               BoardSurvey survey = {})
{
    std::ostringstream out, err;
    CCorvanev3App app(CORVANE_BINARY_DIR "/corvane", out, err, {}, {}, std::move(survey));
    const int code = app.Run(arguments);
    // Placed here so that each run in these tests also proves that the returned code and the
    // global failure state agree.
    EXPECT_EQ(code, LastFailureCode);
    if (switches) {
        *switches = app.Switches();
    }
    return {code, out.str(), err.str()};
}

}  // namespace

TEST(CCorvanev3App, VersionStartsFromASuccessfulState)
{
    // Plants a stale failure from earlier work. Run has to clear it, because RunApp compares
    // LastFailureCode with the returned code, which must be 0.
    LastFailureCode = 5;
    const Outcome outcome = RunApp({"--version"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, "corvane 3.1.0.0\n");
}

TEST(CCorvanev3App, VersionAndHelpTogetherPrintBoth)
{
    for (const auto& arguments : {std::vector<std::string>{"--version", "--help"},
                                  std::vector<std::string>{"--help", "--version"}}) {
        const Outcome outcome = RunApp(arguments);
        EXPECT_EQ(outcome.code, 0);
        const auto version = outcome.out.find("corvane 3.1.0.0\n");
        const auto usage = outcome.out.find("Usage: corvane");
        ASSERT_NE(version, std::string::npos) << outcome.out;
        ASSERT_NE(usage, std::string::npos) << outcome.out;
        // The texts follow the order of the options. With --version first its offset must be the
        // smaller one, with --help first the larger one, and this one comparison covers both.
        EXPECT_EQ(version < usage, arguments.front() == "--version");
    }
}

TEST(CCorvanev3App, HelpListsOptionsSwitchesAndExamples)
{
    const Outcome outcome = RunApp({"--help"});
    EXPECT_EQ(outcome.code, 0);
    // The line breaks around "Exit status:" demand a heading on a line of its own, and the spaces
    // around "130, 143" demand an entry laid out as in a table.
    for (const char* text :
         {"--help", "--version", "--convert IN OUT", "--info FILE", "-chip NAME", "-csv FILE",
          "-config", "-cfgboot", "--read FILE", "--erase", "--headless", "--wait-timeout SECONDS",
          "--boards", "--json", "--verbose", "Examples:", "\nExit status:\n", "  130, 143 "}) {
        EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
    }
    // The robot's naming modes are offered only where the build supports the robot (here: no
    // board at all; the program's own help offers them, see ShellCompletion).
    EXPECT_EQ(outcome.out.find("-BT"), std::string::npos);
    EXPECT_EQ(outcome.out.find("-pvrename"), std::string::npos);
}

// Board switches and simulator names come from the survey of drivers and simulators: a kind
// without a driver offers nothing.
TEST(CCorvanev3App, HelpAndBoardsOfferOnlyKindsWithADriver)
{
    // Three different cases: kind 5 has a driver, a simulator and a switch; kind 7 has a driver
    // and a simulator but no switch, which the table shows as "-"; kind 16 has neither driver nor
    // simulator, so --boards names it only in the closing "Not listed" line.
    const BoardSurvey survey = [] {
        return std::vector<SurveyedBoard>{
            {.kind = 5,
             .simulator = "tiko40",
             .simulated = true,
             .driver = true,
             .transport = "USB pipes"},
            {.kind = 7,
             .simulator = "armhid",
             .simulated = true,
             .driver = true,
             .transport = "USB HID"},
            {.kind = 16,
             .simulator = "kx330",
             .simulated = false,
             .driver = false,
             .transport = ""},
        };
    };
    const Outcome help = RunApp({"--help"}, nullptr, survey);
    EXPECT_NE(help.out.find("  -tiko40\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("-kx330"), std::string::npos) << help.out;
    // The name "test" ends the list although the survey has no such entry: the application adds it
    // to the surveyed simulators.
    EXPECT_NE(help.out.find("NAME is one of tiko40, armhid, test"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("kx330"), std::string::npos);

    const Outcome boards = RunApp({"--boards"}, nullptr, survey);
    EXPECT_EQ(boards.code, 0);
    EXPECT_EQ(boards.out,
              "KIND  NAME      SWITCH   TRANSPORT  SIMULATE  READ  ERASE  VERIFY\n"
              "5     TIKO 40P  -tiko40  USB pipes  tiko40    yes   yes    yes\n"
              "7     ARM HID   -        USB HID    armhid    no    no     no\n"
              "\n"
              "Not listed (no driver, or no simulator to find it with, in this build yet): "
              "KX330.\n");
}

TEST(CCorvanev3App, CommandLineErrorsAreFailure33)
{
    // An unknown option, one file name too few, one too many and a bare "--". All of them must
    // give code 33 with the message on standard error and nothing on standard output.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--convert", "only-one.hex"},
        {"--convert", "a.hex", "b.bin", "extra.hex"},
        {"--"},
    };
    for (const auto& arguments : cases) {
        const Outcome outcome = RunApp(arguments);
        EXPECT_EQ(outcome.code, 33) << arguments[0];
        EXPECT_TRUE(outcome.err.starts_with("corvane: ")) << outcome.err;
        EXPECT_NE(outcome.err.find("Try 'corvane --help'"), std::string::npos);
        EXPECT_TRUE(outcome.out.empty());
    }
}

TEST(CCorvanev3App, PendingSwitchValueTakesAnOptionVerbatim)
{
    CommandLineSwitches switches;
    // After -chip the next argument is its value, whatever it looks like. The application must
    // therefore not act on "--help" here, and the empty output shows that it did not. Normal
    // parsing resumes with -config.
    const Outcome outcome = RunApp({"-chip", "--help", "-config"}, &switches);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_EQ(switches.chipName, "--help");
    EXPECT_TRUE(switches.writeConfig);
}

// Nothing but the start address a binary loses is said.
TEST(CCorvanev3App, ConvertSucceedsQuietly)
{
    TempDir dir;
    WriteFile(dir.File("in.hex"), HexRecord(0, 0x100, {1, 2, 3}) + "\n:00000001FF\n");
    const Outcome outcome =
        RunApp({"-config", "--convert", dir.File("in.hex"), dir.File("out.bin")});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_EQ(outcome.err, "corvane: note: " + dir.File("out.bin") +
                               ": The binary file starts at address 0x00000100. A binary file "
                               "records no address: load it with --bin-base 0x00000100.\n");
    // Output is made of whole 256-byte blocks. The three data bytes lie in the block 0x100 to
    // 0x1FF, so the file has 256 bytes with 0xFF after the third, and nothing stands for the
    // addresses below 0x100.
    std::string expected(256, '\xFF');
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(ReadFile(dir.File("out.bin")), expected);
}

TEST(CCorvanev3App, ConvertReportsMessageAndCode)
{
    TempDir dir;
    // This file is broken only in that it lacks the end-of-file record; the data record itself is
    // valid.
    WriteFile(dir.File("bad.hex"), HexRecord(0, 0x100, {1}) + "\n");
    WriteFile(dir.File("good.hex"), HexRecord(0, 0x100, {1}) + "\n:00000001FF\n");
    struct Case {
        std::string in;
        std::string out;
        int code;
        std::string detail;  // the line ends in ": <detail>" only when there is one
    };
    // good.txt is never created, yet code 15 is expected and not 8: the ending of a name is
    // checked before the file is opened.
    const Case cases[] = {
        {dir.File("bad.hex"), dir.File("out.bin"), 13,
         ": " + dir.File("bad.hex") + ": no end-of-file record"},
        {dir.File("missing.s19"), dir.File("out.bin"), 8,
         ": " + dir.File("missing.s19") + ": cannot open: No such file or directory"},
        {dir.File("good.hex"), dir.File("missing/out.bin"), 8,
         ": " + dir.File("missing/out.bin") + ": cannot create: No such file or directory"},
        {dir.File("good.hex"), dir.File("out.txt"), 15,
         ": " + dir.File("out.txt") + ": the file name must end in .hex, .s19, .srec, .s28, .s37, .mot or .bin (any case)"},
        {dir.File("good.txt"), dir.File("out.bin"), 15,
         ": " + dir.File("good.txt") + ": the file name must end in .hex, .s19, .srec, .s28, .s37, .mot or .bin (any case)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        const Outcome outcome = RunApp({"--convert", c.in, c.out});
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.err, "corvane: " + GetFailureText(c.code) + " (" +
                                   std::to_string(c.code) + ")" + c.detail + "\n");
        const Outcome info = RunApp({"--info", c.in});
        // --info gets only the input file, so its message can match that of --convert only where
        // the input is at fault. The two cases with a bad output name are left out.
        if (c.out != dir.File("out.txt") && c.out != dir.File("missing/out.bin")) {
            EXPECT_EQ(info.err, outcome.err);
        }
    }
    // A failed conversion must leave no output behind, not even an empty file, so the directory
    // still holds just the two inputs.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"bad.hex", "good.hex"}));
}

// The ranges are those the records fill, merged where records touch or overlap, in address
// order whatever the order of the records; not the image's 256-byte blocks.
TEST(CCorvanev3App, InfoListsTheRangesTheRecordsFill)
{
    TempDir dir;
    // The records at 0x800 and 0x810 touch and the one at 0x808 lies inside them, giving 32 bytes
    // in one range. The byte at 0x900 stands alone. The type 04 record sets the upper address half
    // to 0x0030, which puts the last 14 bytes at 0x00300000. Bytes that two records share count
    // once: 32 + 1 + 14 = 47.
    WriteFile(dir.File("p.hex"), HexRecord(0, 0x810, std::vector<uint8_t>(16, 1)) + "\n" +
                                     HexRecord(0, 0x800, std::vector<uint8_t>(16, 1)) + "\n" +
                                     HexRecord(0, 0x808, std::vector<uint8_t>(4, 1)) + "\n" +
                                     HexRecord(0, 0x900, {2}) + "\n:020000040030CA\n" +
                                     HexRecord(0, 0, std::vector<uint8_t>(14, 3)) +
                                     "\n:00000001FF\n");
    const Outcome outcome = RunApp({"--info", dir.File("p.hex")});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, dir.File("p.hex") +
                               ": 47 bytes in 3 ranges\n"
                               "  0x00000800-0x0000081F  32 bytes\n"
                               "  0x00000900-0x00000900  1 bytes\n"
                               "  0x00300000-0x0030000D  14 bytes\n");
}

// A binary output that would be mostly gap is written, with a warning giving its size.
TEST(CCorvanev3App, ConvertWarnsOfAMostlyEmptyBinaryFile)
{
    TempDir dir;
    // The type 04 record moves the second byte to 0x200000. Its block ends at 0x200100, so a
    // binary starting at address 0 takes 2,097,408 bytes for 2 bytes of data.
    WriteFile(dir.File("sparse.hex"), HexRecord(0, 0, {1}) + "\n:020000040020DA\n" +
                                          HexRecord(0, 0, {2}) + "\n:00000001FF\n");
    WriteFile(dir.File("dense.hex"), HexRecord(0, 0, {1}) + "\n:00000001FF\n");
    const Outcome sparse = RunApp({"--convert", dir.File("sparse.hex"), dir.File("sparse.bin")});
    EXPECT_EQ(sparse.code, 0);
    EXPECT_EQ(sparse.err, "corvane: warning: " + dir.File("sparse.bin") +
                              " will be 2097408 bytes (2.0 MiB), of which 2 hold data; the gaps "
                              "are filled with 0xFF\n");
    // The warning does not stop the conversion; the file is written at the full size announced.
    EXPECT_EQ(std::filesystem::file_size(dir.File("sparse.bin")), 2097408u);
    // 3,143,936 bytes are 2.998 MiB: rounded, not cut off.
    WriteFile(dir.File("sparse3.hex"), HexRecord(0, 0, {1}) + "\n:02000004002FCB\n" +
                                           HexRecord(0, 0xF800, {2}) + "\n:00000001FF\n");
    // The second byte lies at 0x2F0000 + 0xF800 = 0x2FF800 and its block ends at 0x2FF900, which
    // is 3,143,936.
    const Outcome sparse3 =
        RunApp({"--convert", dir.File("sparse3.hex"), dir.File("sparse3.bin")});
    EXPECT_EQ(sparse3.code, 0);
    EXPECT_NE(sparse3.err.find(" will be 3143936 bytes (3.0 MiB), of which 2 hold data"),
              std::string::npos)
        << sparse3.err;
    // Both runs must stay silent. The dense binary has one data byte in a single block, which is
    // no gap worth a warning, and it starts at address 0, so no start address is lost. The sparse
    // data go to a HEX file, which stores addresses instead of gaps; that run reads and writes the
    // same file.
    for (const char* output : {"dense.bin", "sparse.hex"}) {
        const std::string input = std::string(output) == "dense.bin" ? "dense.hex" : "sparse.hex";
        const Outcome quiet = RunApp({"--convert", dir.File(input), dir.File(output)});
        EXPECT_EQ(quiet.code, 0) << output;
        EXPECT_EQ(quiet.err, "") << output;
    }
}
