#pragma once

#include <functional>
#include <memory>
#include <string>

class DeviceBus;

// How the command line asks for the device bus: the real one, or simulated boards.
struct DeviceBusOptions {
    std::string simulate;   // --simulate BOARDS or CORVANE_SIMULATE; empty for the real bus
    std::string stateDir;   // --sim-state DIR
    std::string traceFile;  // --sim-trace FILE
    bool fast = false;      // --sim-fast
};

// Makes the bus the options ask for; throws std::exception naming what is wrong. The program
// supplies it (it links the simulated and the Linux bus; the core knows neither).
using DeviceBusFactory = std::function<std::shared_ptr<DeviceBus>(const DeviceBusOptions&)>;
