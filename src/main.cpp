#include <iostream>
#include <string>
#include <vector>

#include "CCorvanev3App.h"
#include "USB/NoDeviceBus.h"
#include "console/ConsoleFrontEnd.h"
#include "sim/SimulatedBoardRegistry.h"

namespace {

// The simulated bus when the command line asks for it, else the system's.
std::shared_ptr<DeviceBus> MakeDeviceBus(const DeviceBusOptions& options)
{
    if (!options.simulate.empty()) {
        return SimulatedBoardRegistry::BuildBus(
            options.simulate,
            {.fast = options.fast, .stateDir = options.stateDir, .traceFile = options.traceFile});
    }
    return std::make_shared<NoDeviceBus>();
}

// The console front end; the window joins here for runs with a display and without --headless.
int RunFrontEnd(const FrontEndRequest& request)
{
    return ConsoleFrontEnd::ForProcess(std::cout, std::cerr).Run(request);
}

}  // namespace

int main(int argc, char** argv)
{
    CCorvanev3App app(CCorvanev3App::ExecutablePath(argc > 0 ? argv[0] : nullptr), std::cout,
                      std::cerr, &MakeDeviceBus, &RunFrontEnd);
    return app.Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
