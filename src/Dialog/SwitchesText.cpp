#include "Dialog/SwitchesText.h"

#include "CCustomCommandLineInfo.h"

namespace {

// Whether the parser takes `argument` as a switch rather than a file name.
bool IsSwitchName(const std::string& argument)
{
    CCustomCommandLineInfo parser;
    parser.ParseArgument(argument);
    return !parser.Switches().programFileGiven;
}

}  // namespace

std::string SwitchesText::Build(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        const bool dash = argument.starts_with('-');
        const bool slash = argument.starts_with('/') && IsSwitchName(argument);
        if (dash || slash) {
            text += " " + argument;
        }
    }
    return text;
}
