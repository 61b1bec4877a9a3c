#pragma once

#include <string>
#include <vector>

#include "CCustomCommandLineInfo.h"

// The switches for a command line given as the user typed it (switches with '-').
inline CommandLineSwitches Parse(const std::vector<std::string>& arguments)
{
    CCustomCommandLineInfo parser;
    for (const std::string& argument : arguments) {
        parser.ParseArgument(argument);
    }
    return parser.Switches();
}
