/*
 * Pins down how CCustomCommandLineInfo turns arguments with a dash or a slash into
 * CommandLineSwitches. Parse feeds the arguments one by one to a new parser, and a switch that
 * needs a value waits for the next argument. Expected results start from default switches and
 * receive only the changes a case names, so comparing the whole structure also catches a switch
 * that sets something extra.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CCustomCommandLineInfo.h"
#include "CommandLineParse.h"

namespace {

// An empty expect function means that the arguments must leave no trace, as with "-chip" lacking
// its value or "-c2 abc".
struct Case {
    std::vector<std::string> arguments;
    std::function<void(CommandLineSwitches&)> expect;  // changes from the defaults
};

}  // namespace

TEST(CommandLine, Cases)
{
    // Names match only in their exact case: "-CONFIG" is unknown and becomes the program file
    // "CONFIG" without its dash. An unknown argument with a slash keeps it, so that absolute paths
    // survive. Numbers end at the first character that does not fit and are held within the int
    // range: " +12abc" gives 12 and 99999999999 gives 2147483647. When a switch or a file name is
    // repeated, the last one counts.
    const Case cases[] = {
        {{}, [](auto&) {}},
        {{"-chip", "18F4455", "prog.hex"},
         [](auto& s) {
             s.chipName = "18F4455";
             s.programFile = "prog.hex";
             s.programFileGiven = true;
         }},
        {{"-chip"}, [](auto&) {}},
        {{"-c0", "-5"}, [](auto& s) { s.c0 = -5; }},
        {{"-c1", " +12abc"}, [](auto& s) { s.c1 = 12; }},
        {{"-c2", "abc"}, [](auto&) {}},
        {{"-c2", "99999999999"}, [](auto& s) { s.c2 = 2147483647; }},
        {{"-c0", "-99999999999"}, [](auto& s) { s.c0 = -2147483647 - 1; }},
        {{"-config"}, [](auto& s) { s.writeConfig = true; }},
        {{"-CONFIG"},
         [](auto& s) {
             s.programFile = "CONFIG";
             s.programFileGiven = true;
         }},
        {{"-BT", "prog.hex"},
         [](auto& s) {
             s.BT = true;
             s.programFile = "prog.hex";
             s.programFileGiven = true;
         }},
        {{"first.hex", "second.hex"},
         [](auto& s) {
             s.programFile = "second.hex";
             s.programFileGiven = true;
         }},
        {{"/chip", "X", "/config"},
         [](auto& s) {
             s.chipName = "X";
             s.writeConfig = true;
         }},
        {{"/home/user/prog.hex"},
         [](auto& s) {
             s.programFile = "/home/user/prog.hex";
             s.programFileGiven = true;
         }},
        {{"/Config"},
         [](auto& s) {
             s.programFile = "/Config";
             s.programFileGiven = true;
         }},
        {{"/pc/prog.hex"},
         [](auto& s) {
             s.programFile = "/pc/prog.hex";
             s.programFileGiven = true;
         }},
        {{"-csv", "/usr/share/corvane/8bConfigData.csv"},
         [](auto& s) { s.chipTableFile = "/usr/share/corvane/8bConfigData.csv"; }},
        {{"-chip", "-config"}, [](auto& s) { s.chipName = "-config"; }},
        {{"-chip", "/x y"}, [](auto& s) { s.chipName = "/x y"; }},
        {{"-tikoarm", "-kx1800", "-vf", "-p128", "-cfgboot"}, [](auto&) {}},
        {{"-x.hex"},
         [](auto& s) {
             s.programFile = "x.hex";
             s.programFileGiven = true;
         }},
        {{"-"},
         [](auto& s) {
             s.programFile = "-";
             s.programFileGiven = true;
         }},
        {{"-c0", "7", "-c0", "8"}, [](auto& s) { s.c0 = 8; }},
    };
    for (const Case& c : cases) {
        CommandLineSwitches expected;
        c.expect(expected);
        // Brackets keep blanks inside an argument visible in a failure message, as in "[-c1][
        // +12abc]".
        std::string joined;
        for (const auto& a : c.arguments) {
            joined += "[" + a + "]";
        }
        EXPECT_TRUE(Parse(c.arguments) == expected) << joined;
    }
}

TEST(CommandLine, EveryBoardSwitchSetsItsOwnFlag)
{
    // Pointers to members let one loop set the expected flag for any switch. The name and the
    // member differ only for "config", which sets writeConfig.
    const std::pair<const char*, bool CommandLineSwitches::*> flags[] = {
        {"pc", &CommandLineSwitches::pc},
        {"tiko40", &CommandLineSwitches::tiko40},
        {"tiko28", &CommandLineSwitches::tiko28},
        {"hlpic", &CommandLineSwitches::hlpic},
        {"volc", &CommandLineSwitches::volc},
        {"stproject", &CommandLineSwitches::stproject},
        {"stproto", &CommandLineSwitches::stproto},
        {"tikodsp16", &CommandLineSwitches::tikodsp16},
        {"pv", &CommandLineSwitches::pv},
        {"volcdsp16", &CommandLineSwitches::volcdsp16},
        {"kx330", &CommandLineSwitches::kx330},
        {"kx210v9BL", &CommandLineSwitches::kx210v9BL},
        {"BT", &CommandLineSwitches::BT},
        {"pvrename", &CommandLineSwitches::pvrename},
        {"tilecores", &CommandLineSwitches::tilecores},
        {"config", &CommandLineSwitches::writeConfig},
    };
    for (const auto& [name, flag] : flags) {
        for (const char* prefix : {"-", "/"}) {
            CommandLineSwitches expected;
            expected.*flag = true;
            EXPECT_TRUE(Parse({prefix + std::string(name)}) == expected) << prefix << name;
        }
    }
}

TEST(CommandLine, ValuePendingUntilTheNextArgument)
{
    CCustomCommandLineInfo parser;
    EXPECT_FALSE(parser.ValuePending());
    parser.ParseArgument("-csv");
    EXPECT_TRUE(parser.ValuePending());
    // The pending value takes precedence over the look of the argument, so "--help" becomes the
    // table file and no program file is recorded.
    parser.ParseArgument("--help");
    EXPECT_FALSE(parser.ValuePending());
    EXPECT_EQ(parser.Switches().chipTableFile, "--help");
    EXPECT_FALSE(parser.Switches().programFileGiven);
}
