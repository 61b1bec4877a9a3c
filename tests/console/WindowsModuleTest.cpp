// The windows live in a module the program loads only to show a window: console runs, even with
// a display named, never load the toolkit; a run with a display shows the windows through it.
// Likewise libsystemd is opened only for D-Bus (Bluetooth): a console run without it never maps
// it.
#include <gtest/gtest.h>

#include "RecordText.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"

namespace {

TEST(WindowsModuleTest, OnlyARunWithADisplayLoadsTheToolkit)
{
    TempDir dir;
    const std::string program = dir.File("blink.hex");
    WriteFile(program,
              HexRecord(0, 0x800, {0x00, 0x0E, 0x92, 0x6E}) + "\n" + HexRecord(1, 0) + "\n");
    const std::vector<std::string> board = {"--simulate", "tiko40", "--sim-fast"};
    const struct {
        std::vector<std::string> arguments;
        bool windows;
    } cases[] = {
        {{"--version"}, false},
        {{"--boards"}, false},
        {{"--simulate", "tiko40", "--list"}, false},
        {{"--convert", program, dir.File("blink.bin")}, false},
        {{"--simulate", "tiko40", "--sim-fast", "--headless", "-tiko40", program}, false},
        {{"--simulate", "tiko40", "--sim-fast", "--json", "-tiko40", program}, false},
        {{"--simulate", "tiko40", "--sim-fast", "-tiko40", program}, true},
    };
    for (const auto& c : cases) {
        CorvaneRunOptions options;
        // LD_DEBUG=files names every library the dynamic loader maps, also those of dlopen.
        options.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                               {"LD_DEBUG", "files"},
                               {"XDG_CONFIG_HOME", dir.File("config")},
                               {"XDG_RUNTIME_DIR", dir.Path().string()}};
        const CorvaneRun run = RunCorvane(c.arguments, options);
        const std::string what = c.arguments.back();
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err;
        EXPECT_EQ(run.err.find("libQt6Core") != std::string::npos, c.windows) << what;
        EXPECT_EQ(run.err.find("libcorvane-qt.so") != std::string::npos, c.windows) << what;
        EXPECT_EQ(run.err.find("cannot be shown"), std::string::npos) << what << ": " << run.err;
        if (!c.windows) {
            EXPECT_EQ(run.err.find("libsystemd.so"), std::string::npos) << what;
        }
    }
}

// A display that cannot be reached (an ssh session's DISPLAY, a stale tmux) is found out before
// the toolkit starts, which would end the process: the run says so in one line and writes on
// the console. An interactive run without a display says why no window shows, not that the
// windows are missing from the build.
TEST(WindowsModuleTest, ADisplayThatCannotBeOpenedLeavesTheRunOnTheConsole)
{
    TempDir dir;
    const std::string example = std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex";
    const CorvaneRun run =
        RunCorvane({"-tiko40", "--simulate", "tiko40", "--sim-fast", example},
                   {.environment = {{"DISPLAY", ":77"}, {"XDG_CONFIG_HOME", dir.File("config")}}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.err.find("corvane: the display \":77\" cannot be opened; running on the "
                           "console.\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("File sent"), std::string::npos) << run.out;

    const struct {
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> arguments;
        const char* reason;
    } interactive[] = {
        {{}, {}, "the window is not shown: no display is set (DISPLAY)"},
        {{{"DISPLAY", ":77"}}, {}, "the window is not shown: the display cannot be opened"},
        {{{"QT_QPA_PLATFORM", "offscreen"}},
         {"--headless"},
         "the window is not shown: --headless was given"},
    };
    for (const auto& c : interactive) {
        std::vector<std::string> arguments = {"--simulate", "tiko40", "--sim-fast"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CorvaneRun explained = RunCorvane(arguments, {.environment = c.environment});
        EXPECT_NE(explained.err.find(c.reason), std::string::npos) << explained.err;
        EXPECT_EQ(explained.err.find("not part of this build"), std::string::npos) << explained.err;
    }
}

}  // namespace
