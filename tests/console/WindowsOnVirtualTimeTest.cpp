// The windows over simulated boards on virtual time (--sim-fast): the window's thread idles in
// its event loop, which the virtual clock does not see, yet a board attached later and the
// --wait-timeout come, and a waiting run ends by itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "RecordText.h"
#include "TestFiles.h"
#include "console/CorvaneProcess.h"

namespace {

TEST(WindowsOnVirtualTimeTest, UnattendedWaitEndsWithTheBoardOrTheTimeOut)
{
    const std::vector<std::uint8_t> program = {0x00, 0x0E, 0x92, 0x6E, 0x89, 0x6A, 0x12, 0x00};
    const struct {
        std::string boards;
        std::vector<std::string> timeout;
        int exitCode;
    } cases[] = {
        // The board is plugged in three seconds (of virtual time) after the start.
        {"tiko40,attach=3000", {}, 0},
        {"tiko40,attach=3000", {"--wait-timeout", "10"}, 0},
        // The time-out comes first; a board that never comes.
        {"tiko40,attach=3000", {"--wait-timeout", "1"}, 1},
        {"tiko40,attach=999999999", {"--wait-timeout", "1"}, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = dir.File("blink.hex");
        WriteFile(file, HexRecord(0, 0x800, program) + "\n" + HexRecord(1, 0) + "\n");
        const std::string state = dir.File("state");
        std::filesystem::create_directory(state);
        std::vector<std::string> arguments = {"--simulate", c.boards, "--sim-fast", "--sim-state",
                                              state};
        arguments.insert(arguments.end(), c.timeout.begin(), c.timeout.end());
        arguments.insert(arguments.end(), {"-tiko40", file});
        CorvaneRunOptions options;
        options.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_CONFIG_HOME", dir.File("config")},
                               {"XDG_RUNTIME_DIR", dir.Path().string()}};
        const CorvaneRun run = RunCorvane(arguments, options);
        const std::string what = c.boards + (c.timeout.empty() ? "" : " " + c.timeout.back());
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err;
        const std::string flash = ReadFile(state + "/tiko40.flash.bin");
        const bool written =
            flash.size() > 0x808 && flash.compare(0x800, program.size(), AsString(program)) == 0;
        EXPECT_EQ(written, c.exitCode == 0) << what;
        EXPECT_EQ(run.err.find("no suitable board within 1 s; giving up.") != std::string::npos,
                  c.exitCode == 1)
            << what << ": " << run.err;
    }
}

}  // namespace
