/*
 * Covers three parts of the window that need no bus or board. Two tests run tables of cases, in
 * which arguments or switches go in and a text or a failure code comes out. The log test appends
 * to one log and compares the text it keeps with the text it echoes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CommandLineParse.h"
#include "Dialog/COutputLog.h"
#include "Dialog/DeviceCheckRules.h"
#include "Dialog/ScriptedView.h"
#include "Dialog/SwitchesText.h"

namespace {

// One space goes before each listed switch, so a non-empty text starts with a space. Values and
// file names are left out: `-chip 18F4455` adds only ` -chip`.
TEST(SwitchesTextTest, ListsTheSwitchesInOrder)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    // `/tiko28` is listed but `/tmp/a.hex` is not, so a leading slash alone does not make an
    // argument a switch.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"-tiko40", "blink.hex"}, " -tiko40"},
        {{"-chip", "18F4455", "-csv", "my.csv", "-config", "/home/me/blink.hex"},
         " -chip -csv -config"},
        {{"/tiko28", "-c0", "-5", "/tmp/a.hex"}, " /tiko28 -c0 -5"},
        {{"-pc", "-volc", "-unknown"}, " -pc -volc -unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwitchesText::Build(c.arguments), c.text);
    }
}

// With `-pc -volc` a kind-2 board gives 24, although `-volc` alone accepts it: the rule for `-pc`
// decides and the later match does not help.
TEST(DeviceCheckRulesTest, FirstRuleWhoseSwitchIsSetDecides)
{
    struct Case {
        std::vector<std::string> switches;
        std::vector<int> kinds;  // boards counted
        int failure;
    };
    // One matching board is enough: `-tiko40` accepts kinds 4 and 5 together but refuses 4 alone.
    // With no board counted the result is 38, with or without a switch.
    const std::vector<Case> cases = {
        {{"-tiko40"}, {5}, 0},
        {{"-tiko40"}, {4}, 27},
        {{"-tiko28"}, {5}, 27},
        {{"-pc", "-volc"}, {2}, 24},
        {{"-volc"}, {2}, 0},
        {{"-hlpic"}, {1}, 26},
        {{"-kx330"}, {21}, 0},
        {{"-kx330"}, {9}, 46},
        {{"-tilecores"}, {5}, 60},
        {{"-stproto"}, {12}, 47},
        {{"-stproject"}, {11}, 48},
        {{"-tikodsp16"}, {14}, 49},
        {{"-pv"}, {13}, 49},
        {{"-volcdsp16"}, {14}, 49},
        {{"-kx210v9BL"}, {10}, 55},
        {{"-tiko40"}, {4, 5}, 0},
        {{}, {9}, 0},
        {{}, {}, 38},
        {{"-tiko40"}, {}, 38},
    };
    for (const Case& c : cases) {
        DeviceKindCounts counts{};
        for (const int kind : c.kinds) {
            ++counts[static_cast<std::size_t>(kind)];
        }
        EXPECT_EQ(DeviceCheckRules::Check(Parse(c.switches), counts), c.failure)
            << ::testing::PrintToString(c.switches) << " " << ::testing::PrintToString(c.kinds);
    }
    EXPECT_FALSE(DeviceCheckRules::AnyBoardSwitch(Parse({"-chip", "x", "-config"})));
    EXPECT_TRUE(DeviceCheckRules::AnyBoardSwitch(Parse({"-kx210v9BL"})));
}

// A `\r\n` inside an appended string is converted for the echo too, as the second Append shows.
TEST(COutputLogTest, KeepsWindowsLinesAndEchoesLinuxLines)
{
    ScriptedView view;
    std::ostringstream echo;
    COutputLog log(view, &echo);
    log.Append("File sending...\r\n");
    log.Append("No filename detected\r\n. Loading aborted.\r\n");
    EXPECT_EQ(log.Text(), "File sending...\r\nNo filename detected\r\n. Loading aborted.\r\n");
    EXPECT_EQ(echo.str(), "File sending...\nNo filename detected\n. Loading aborted.\n");
    log.Clear();
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
