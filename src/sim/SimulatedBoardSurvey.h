#pragma once

#include <vector>

#include "BoardSurvey.h"

// Finds out which board kinds this build supports: each kind's simulator, alone on a simulated
// bus, is looked for by the drivers of the standard probe order. A kind is supported when a
// driver lists its board as that kind; so a driver and its simulator, once added to their
// tables, show up in --help, --boards and the completions without anything else.
class SimulatedBoardSurvey {
public:
    // Every kind of the simulated board registry (not the test board), in kind order.
    static std::vector<SurveyedBoard> Run();
};
