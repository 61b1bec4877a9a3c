#pragma once

#include <string>
#include <vector>

// A finding that must not stop a write, such as a verification difference.
struct Warning {
    int code = 0;
    std::string text;
};

// The warnings collected during one send, in order; per thread, like LastFailureCode.
extern thread_local std::vector<Warning> WarningList;

void AddWarning(int code, const std::string& text);
