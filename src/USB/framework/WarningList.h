#pragma once

#include <string>
#include <vector>

// A finding that must not stop a write, such as a verification difference.
struct Warning {
    int code = 0;
    std::string text;
};

// The process-wide list of warnings collected during one send, in order.
extern std::vector<Warning> WarningList;

void AddWarning(int code, const std::string& text);
