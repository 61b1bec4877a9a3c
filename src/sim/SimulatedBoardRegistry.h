#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/bus/SimulatedBus.h"

class SimBoardOptions;

// The board kinds that --simulate knows, by name (the kind's command-line switch name where it
// has one) or by kind number, and the factory of each kind's simulator.
class SimulatedBoardRegistry {
public:
    using Factory = std::shared_ptr<SimulatedBoard> (*)(SimBoardOptions& options);

    struct Entry {
        const char* name;
        int kind;  // device kind number; -1 for boards of no kind (test board, robot on Bluetooth)
        Factory factory;  // null while the kind has no simulator yet
    };

    static const std::vector<Entry>& Entries();
    // Makes the board that `options` names; throws std::invalid_argument naming what is wrong.
    static std::shared_ptr<SimulatedBoard> Create(SimBoardOptions& options);
    // A bus with the boards of a --simulate list; names that repeat get "-2", "-3"... appended.
    // Throws std::invalid_argument or std::runtime_error naming what is wrong.
    static std::shared_ptr<SimulatedBus> BuildBus(const std::string& boardList,
                                                  SimulatedBusOptions options);
    // The names with a simulator, for --help.
    static std::string AvailableNames();
};
