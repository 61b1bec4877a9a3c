#pragma once

#include <functional>
#include <string>
#include <vector>

// One board kind that --simulate knows, as this build handles it.
struct SurveyedBoard {
    int kind = 0;            // device kind
    std::string simulator;   // its --simulate name
    bool simulated = false;  // the simulator exists
    // A driver of the probe table finds the simulated board as this kind: the build supports it.
    bool driver = false;
    std::string transport;  // how the board is reached ("USB HID", ...); empty without simulator
};

// Surveys the board kinds (the program supplies it: it links the simulated boards, which the
// core and the front ends do not know).
using BoardSurvey = std::function<std::vector<SurveyedBoard>()>;
