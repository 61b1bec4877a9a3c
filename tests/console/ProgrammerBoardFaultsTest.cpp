#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "USB/PicTestSupport.h"
#include "console/CorvaneProcess.h"

// Runs of the executable on the programmer boards and the dsPIC family with the simulator's
// faults: the run ends (no wait for ever), its exit code is the failure that ended it, and a
// failure that only follows from that one is told as such, not as a cause of its own.
namespace {

// The lines of `text` that report a failure ("corvane: ... (N)"), warnings left out.
std::vector<std::string> FailureLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("corvane: ") && !line.starts_with("corvane: warning: ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

class ProgrammerBoardFaultsTest : public ::testing::Test {
protected:
    // A PIC18 program with configuration, or dsPIC instructions from 0.
    std::string Program(bool pic18)
    {
        TestImage source;
        if (pic18) {
            source.Put(0, Pattern(0x600, 0x21))
                .Put(0x300000, {0x24, 0x0E, 0x3F, 0x1E, 0x00, 0x81, 0x81, 0x00, 0x0F, 0xC0, 0x0F,
                                0xE0, 0x0F, 0x40});
        } else {
            auto bytes = Pattern(0x400, 0x21);
            for (std::size_t i = 3; i < bytes.size(); i += 4) {
                bytes[i] = 0;
            }
            source.Put(0, bytes);
        }
        const std::string file = dir.File(pic18 ? "pic18.hex" : "dspic.hex");
        source.image.Save(file);
        return file;
    }
    CorvaneRun Run(std::vector<std::string> arguments, bool pic18 = true, bool refusalsExpected = false)
    {
        arguments.insert(arguments.begin(), {"--sim-fast", "--headless"});
        arguments.push_back(Program(pic18));
        return refusalsExpected ? RunCorvaneUnchecked(arguments, {}) : RunCorvane(arguments);
    }

    TempDir dir;
};

TEST_F(ProgrammerBoardFaultsTest, TheTbBoardsNeedTheirChipNamedAndSaySo)
{
    const CorvaneRun run = Run({"--simulate", "tb5201"});
    EXPECT_EQ(run.exitCode, 51) << run.out << run.err;
    const auto failures = FailureLines(run.err);
    ASSERT_EQ(failures.size(), 1u) << run.err;
    EXPECT_TRUE(failures[0].starts_with("corvane: A target chip must be selected (51): "))
        << failures[0];
    EXPECT_NE(run.out.find("File not sent!"), std::string::npos) << run.out;
}

TEST_F(ProgrammerBoardFaultsTest, TheExitCodeIsTheFailureThatEndedTheRun)
{
    const struct {
        std::vector<std::string> arguments;
        bool pic18;
        int exitCode;
        std::string failure;   // the one failure line, from its start
        std::string followOn;  // the warning of the failure that follows, or empty
    } cases[] = {
        // The board is pulled out at once: it cannot start its program either.
        {{"--simulate", "dspic,fault=remove@1", "-chip", "33EP256MU806", "-csv",
          "16bConfigData.csv"},
         false,
         6,
         "corvane: Bad Response From device. (6)",
         "corvane: warning: after failure 6 the board could not start its program either: "},
        // A reply comes after the driver gave up on it: the next packet does not take it for
        // its own (it would read the supply as 0, "Board has no power").
        {{"--simulate", "tb5201,fault=delay@1002:6000", "-chip", "18F4550"},
         true,
         6,
         "corvane: Bad Response From device. (6)",
         ""},
        // A program word changed on its way (the operand of a table write): the write's own
        // read-back finds it.
        {{"--simulate", "kx210v9,fault=corrupt@1001:5", "-chip", "18F4550"},
         true,
         20,
         "corvane: Data validation failure. (20): program memory at [",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const CorvaneRun run = Run(c.arguments, c.pic18);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        const auto failures = FailureLines(run.err);
        ASSERT_EQ(failures.size(), 1u) << run.err;
        EXPECT_TRUE(failures[0].starts_with(c.failure)) << failures[0];
        EXPECT_EQ(run.err.find("(44)"), std::string::npos) << run.err;
        if (!c.followOn.empty()) {
            EXPECT_NE(run.err.find(c.followOn), std::string::npos) << run.err;
        }
        EXPECT_NE(run.out.find("File not sent!"), std::string::npos) << run.out;
    }
}

TEST_F(ProgrammerBoardFaultsTest, AKx330ThatAnswersWronglyWhenProbedIsProbedAgainAndTheRunEnds)
{
    for (const std::string fault : {"drop@1", "delay@1:6000", "truncate@1:0"}) {
        SCOPED_TRACE(fault);
        // A write cut to nothing is refused by the board as the real one would: that refusal
        // is the fault itself.
        const CorvaneRun run = Run({"--simulate", "kx330,fault=" + fault, "-kx330"}, false,
                                   fault.starts_with("truncate"));
        ASSERT_NE(run.exitCode, -1) << "the run did not end\n" << run.out << run.err;
        EXPECT_NE(run.err.find("the KX330 answered wrongly while it was probed; probing it again "
                               "(2 of 3)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("File sent!"), std::string::npos) << run.out;
    }
    // A board that never answers: three probes, then the run ends with the failure.
    const CorvaneRun run =
        Run({"--simulate", "kx330,fault=drop@1+drop@3+drop@5+drop@7+drop@9+drop@11", "-kx330"},
            false);
    ASSERT_NE(run.exitCode, -1) << "the run did not end\n" << run.out << run.err;
    EXPECT_EQ(run.exitCode, 35) << run.out << run.err;
    EXPECT_NE(run.err.find("answered wrongly each of the 3 times it was probed"), std::string::npos)
        << run.err;
}

}  // namespace
