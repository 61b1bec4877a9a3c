// What the console tells a user who got something wrong, on the real executable: a mistyped
// switch with the closest one, a board the switches do not accept, and the checks that come
// before long work (an output that cannot be created, a --sim-state folder of another chip).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "RecordText.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"

namespace {

class CommandLineGuidanceTest : public ::testing::Test {
protected:
    // A small PIC18 program at 0x800.
    std::string ProgramFile()
    {
        const std::string file = dir.File("blink.hex");
        WriteFile(file, HexRecord(0, 0x800, {0x00, 0x0E, 0x92, 0x6E, 0x0B, 0x0E, 0x93, 0x6E}) +
                            "\n" + HexRecord(1, 0) + "\n");
        return file;
    }

    TempDir dir;
};

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

// A '-' argument that is no switch names a file; when a later file replaces it, or when it is the
// file that does not exist, the run says so and names the closest switch or option.
TEST_F(CommandLineGuidanceTest, AMistypedSwitchIsNamedWithTheClosestOne)
{
    const std::string program = ProgramFile();
    const std::vector<std::string> noBoard = {"--simulate", "test,attach=999999", "--sim-fast",
                                              "--wait-timeout", "1"};
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {{"-tiko4O", program},
         1,
         "corvane: warning: '-tiko4O' is no switch (did you mean '-tiko40'?); it named the program "
         "file 'tiko4O', which '" +
             program + "' then replaced\n"},
        {{"-Tiko40", program}, 1, "'-Tiko40' is no switch (did you mean '-tiko40'?)"},
        {{"-read", "x.hex", program}, 1, "'-read' is no switch (did you mean '--read'?)"},
        {{program, "-tiko4O"},
         8,
         "corvane: '-tiko4O' is no switch (did you mean '-tiko40'?), so it named the program "
         "file 'tiko4O'.\n"},
        // Nothing close: no guess.
        {{"-zzzzzz", program}, 1, "'-zzzzzz' is no switch; it named the program file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = noBoard;
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CorvaneRun run = RunCorvane(arguments, {.limitMs = 20000});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments[0] << ": " << run.err;
        EXPECT_EQ(Count(run.err, "is no switch"), 1u) << run.err;
    }
    // A file name that starts with '-' and is replaced by nothing is no mistake to warn of.
    const CorvaneRun plain =
        RunCorvane({"--simulate", "tiko40", "--sim-fast", "-tiko40", program});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err.find("is no switch"), std::string::npos) << plain.err;
}

// A board that needs a switch the command line lacks: the Part's box text, then one plain line of
// what to do, once however often the board is tried again; the run goes on waiting.
TEST_F(CommandLineGuidanceTest, ABoardTheSwitchesDoNotAcceptGetsOneLineOfWhatToDo)
{
    // The test board comes and goes twice: every device change tries the attached boards again.
    const CorvaneRun run = RunCorvane(
        {"--simulate", "pc;test,attach=1000,detach=2000", "--sim-fast", "--wait-timeout", "4",
         ProgramFile()},
        {.limitMs = 30000});
    // The refusal's code: the last failure.
    EXPECT_EQ(run.exitCode, 50) << run.err;
    EXPECT_GE(Count(run.err, "This board is accepted with -pc."), 1u) << run.err;
    EXPECT_EQ(Count(run.err,
                    "corvane: a Pacer Cirrenta is attached; it is written with -pc; waiting for a "
                    "board that the switches accept, Ctrl-C to stop\n"),
              1u)
        << run.err;
    EXPECT_NE(run.err.find("no suitable board within 4 s"), std::string::npos) << run.err;
}

// --read checks that its file can be created before it waits for a board and reads the chip.
TEST_F(CommandLineGuidanceTest, AReadIntoAFileThatCannotBeCreatedFailsBeforeReading)
{
    const CorvaneRun noFolder = RunCorvane(
        {"--simulate", "tiko40", "--sim-fast", "-tiko40", "--read", "/nonexistent/out.hex"});
    EXPECT_EQ(noFolder.exitCode, 8) << noFolder.err;
    EXPECT_NE(noFolder.err.find("corvane: Could not open file. (8): /nonexistent/out.hex: cannot "
                                "create: No such file or directory"),
              std::string::npos)
        << noFolder.err;
    EXPECT_EQ(noFolder.out.find("Attempting to extract program from chip."), std::string::npos)
        << noFolder.out;

    // Without a board it does not wait for one either; a folder it may not write is the same.
    const CorvaneRun waiting = RunCorvane(
        {"--simulate", "test,attach=999999", "--sim-fast", "--read", "/proc/out.hex"},
        {.limitMs = 20000});
    EXPECT_EQ(waiting.exitCode, 8) << waiting.err;
    EXPECT_NE(waiting.err.find("/proc/out.hex: cannot create: "), std::string::npos)
        << waiting.err;
    EXPECT_EQ(waiting.err.find("No device detected."), std::string::npos) << waiting.err;
    EXPECT_FALSE(std::filesystem::exists("/proc/out.hex"));
}

// A --sim-state folder kept for a board with a chip of another memory size names that and what to
// do, instead of only the size the file should have.
TEST_F(CommandLineGuidanceTest, ASimStateFolderOfAnotherChipSaysWhatToDo)
{
    const std::string state = dir.File("state");
    const std::vector<std::string> board = {"--simulate", "tiko40", "--sim-fast", "--sim-state",
                                            state, "-tiko40"};
    std::vector<std::string> write = board;
    write.push_back(ProgramFile());
    ASSERT_EQ(RunCorvane(write).exitCode, 0);
    // Another chip's memory: the same file names, another size.
    std::string shrunk;
    for (const auto& entry : std::filesystem::directory_iterator(state)) {
        if (entry.path().string().ends_with(".bin") && shrunk.empty()) {
            shrunk = entry.path().string();
            std::filesystem::resize_file(entry.path(), entry.file_size() / 2);
        }
    }
    ASSERT_FALSE(shrunk.empty());
    const CorvaneRun run = RunCorvane(write);
    EXPECT_EQ(run.exitCode, 33) << run.err;
    EXPECT_NE(run.err.find("\"" + shrunk + "\" holds "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": the folder holds another chip's memory. Give another --sim-state "
                           "folder for this chip, or remove \"" +
                           shrunk + "\" to start with an erased one"),
              std::string::npos)
        << run.err;
}
