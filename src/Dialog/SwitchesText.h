#pragma once

#include <string>
#include <vector>

// The command-line switches as the unattended run's mismatch messages show them.
class SwitchesText {
public:
    // Every argument given to the switch parser that is a switch, prefix kept, each preceded by
    // one space, in command-line order: arguments beginning with '-', and those beginning with
    // '/' that name a switch (any other '/' argument is a path). Values and the program file
    // name that begin with neither are left out.
    static std::string Build(const std::vector<std::string>& arguments);
};
