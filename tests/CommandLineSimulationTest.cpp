/*
 * Drives --list, --simulate and the options that go with it through the whole application. The
 * fixture hands the application a bus factory that notes the options it receives and builds either
 * an empty bus or a simulated one, and the listing then shows which boards came through. The
 * installed bus and the CORVANE_SIMULATE variable belong to the whole process, so both are cleared
 * before a test, and afterwards the old bus is put back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "CCorvanev3App.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/NoDeviceBus.h"
#include "sim/SimulatedBoardRegistry.h"

namespace {

// Runs the application as the program does, with the simulated bus behind --simulate.
class CommandLineSimulationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Returns the bus that was installed before, which TearDown needs in order to restore it
        // for other tests in the process.
        previous_ = InstallDeviceBus(nullptr);
        unsetenv("CORVANE_SIMULATE");
    }
    void TearDown() override
    {
        InstallDeviceBus(previous_);
        unsetenv("CORVANE_SIMULATE");
    }

    int Run(const std::vector<std::string>& arguments)
    {
        // Emptied first, so that after several calls in one test the texts are those of the last
        // run alone.
        out_.str({});
        err_.str({});
        CCorvanev3App app(
            CORVANE_BINARY_DIR "/corvane", out_, err_, [this](const DeviceBusOptions& options) {
                // Noted before the bus is built, so the options can be checked whatever BuildBus
                // makes of the board text.
                seen_ = options;
                std::shared_ptr<DeviceBus> bus;
                if (options.simulate.empty()) {
                    bus = std::make_shared<NoDeviceBus>();
                } else {
                    bus = SimulatedBoardRegistry::BuildBus(
                        options.simulate, {options.fast, options.stateDir, options.traceFile});
                }
                return bus;
            });
        return app.Run(arguments);
    }

    std::ostringstream out_;
    std::ostringstream err_;
    DeviceBusOptions seen_;

private:
    std::shared_ptr<DeviceBus> previous_;
};

TEST_F(CommandLineSimulationTest, ListWithoutBoards)
{
    EXPECT_EQ(Run({"--list"}), 0);
    EXPECT_EQ(out_.str(), "No board attached.\n");
}

TEST_F(CommandLineSimulationTest, SimulateOptionsReachTheBusInEveryForm)
{
    const std::string trace = testing::TempDir() + "corvane-cli-trace.jsonl";
    const std::string state = testing::TempDir() + "corvane-cli-state";
    // Mixes the two ways of giving a value, as the next argument and after "=", and puts
    // --sim-fast ahead of the --simulate it depends on.
    EXPECT_EQ(Run({"--sim-fast", "--simulate", "test,name=a", "--sim-state", state, "--list",
                   "--sim-trace=" + trace}),
              0);
    EXPECT_EQ(seen_.simulate, "test,name=a");
    EXPECT_EQ(seen_.stateDir, state);
    EXPECT_EQ(seen_.traceFile, trace);
    EXPECT_TRUE(seen_.fast);
    EXPECT_NE(out_.str().find("\tsim/a/1\t"), std::string::npos);

    EXPECT_EQ(Run({"--simulate=test,name=b", "--list"}), 0);
    EXPECT_NE(out_.str().find("\tsim/b/1\t"), std::string::npos);

    // From here the variable supplies the board when no option does. It stays set until TearDown.
    setenv("CORVANE_SIMULATE", "test,name=c", 1);
    EXPECT_EQ(Run({"--list"}), 0);
    EXPECT_NE(out_.str().find("\tsim/c/1\t"), std::string::npos);
    EXPECT_EQ(Run({"--simulate", "test,name=d", "--list"}), 0);  // the option wins
    EXPECT_NE(out_.str().find("\tsim/d/1\t"), std::string::npos);
    std::filesystem::remove(trace);
    std::filesystem::remove_all(state);
}

TEST_F(CommandLineSimulationTest, WrongSimulationOptionsAreCommandLineErrors)
{
    // The factory above treats an empty board text as no simulation, so the error for an empty
    // --simulate value has to come from the application itself.
    const struct {
        std::vector<std::string> arguments;
        const char* mentions;
    } cases[] = {
        {{"--sim-fast", "--list"}, "need '--simulate'"},
        {{"--sim-trace", "t.jsonl", "--list"}, "need '--simulate'"},
        {{"--simulate", "", "--list"}, "needs at least one board"},
        {{"--simulate", "nosuch", "--list"}, "unknown board \"nosuch\""},
        {{"--simulate", "-1", "--list"}, "unknown board \"-1\""},  // the test board has no kind
        {{"--simulate", "test,fault=drop@x", "--list"}, "\"x\""},
        {{"--list", "--simulate"}, "'--simulate' needs 1 argument"},
        {{"--sim-fast=yes", "--list"}, "takes no '=' value"},
        {{"--list=all"}, "takes no '=' value"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.arguments), 33) << c.arguments.front();
        EXPECT_NE(err_.str().find(c.mentions), std::string::npos) << err_.str();
    }
}

TEST_F(CommandLineSimulationTest, HelpDocumentsTheOptions)
{
    EXPECT_EQ(Run({"--help"}), 0);
    for (const char* text : {"--list", "--simulate BOARDS", "--sim-state DIR", "--sim-trace FILE",
                             "--sim-fast", "CORVANE_SIMULATE", "fault=KIND@N"}) {
        EXPECT_NE(out_.str().find(text), std::string::npos) << text;
    }
}

}  // namespace
