#include <iostream>
#include <string>
#include <vector>

#include "BlockArena.h"
#include "CCorvanev3App.h"
#include "ProgramFolder.h"
#include "console/ConsoleFrontEnd.h"
#include "platform/HugePages.h"
#include "platform/LinuxBus.h"
#include "platform/WindowsModule.h"
#include "sim/SimulatedBoardRegistry.h"
#include "sim/SimulatedBoardSurvey.h"

namespace {

// Exit code of a run whose simulated boards could not keep their --sim-state files (an
// input/output error, as sysexits.h names it).
constexpr int kSimStateFailure = 74;

// The simulated bus of this run, if any.
std::shared_ptr<SimulatedBus> simulatedBus;

// The simulated bus when the command line asks for it, else the Linux bus.
std::shared_ptr<DeviceBus> MakeDeviceBus(const DeviceBusOptions& options)
{
    if (!options.simulate.empty()) {
        simulatedBus = SimulatedBoardRegistry::BuildBus(
            options.simulate,
            {.fast = options.fast, .stateDir = options.stateDir, .traceFile = options.traceFile});
        return simulatedBus;
    }
    return std::make_shared<LinuxBus>(LinuxBus::OptionsFromEnvironment());
}

// The windows where a display is present and --headless is not given, else the console (also
// when the windows' module cannot be loaded or the display cannot be opened: the run goes on,
// with the reason on stderr).
int RunFrontEnd(const FrontEndRequest& request)
{
    FrontEndRequest console = request;
    console.noWindowReason = WindowsModule::NotWantedReason(request, RunningExecutablePath());
    if (WindowsModule::Wanted(request)) {
        if (const auto runWindows = WindowsModule::Load(RunningExecutablePath(), std::cerr)) {
            const int code = runWindows(request, std::cout, std::cerr);
            if (code != kWindowsUnavailable) {
                return code;
            }
            console.noWindowReason = "the display cannot be opened";
        }
    }
    return ConsoleFrontEnd::ForProcess(std::cout, std::cerr).Run(console);
}

}  // namespace

int main(int argc, char** argv)
{
    BlockArena::SetSlabHook(&AdviseHugePages);
    CCorvanev3App app(RunningExecutablePath(argc > 0 ? argv[0] : nullptr), std::cout, std::cerr,
                      &MakeDeviceBus, &RunFrontEnd, &SimulatedBoardSurvey::Run);
    const int code = app.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    // A simulated chip whose state could not be kept must not look like a good run.
    if (simulatedBus && !simulatedBus->StateError().empty() && code == 0) {
        return kSimStateFailure;
    }
    return code;
}
