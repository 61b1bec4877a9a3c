#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLineSwitches.h"

// Reads the command line's switches into a CommandLineSwitches record.
//
// An argument that starts with '-' is a switch named by the rest; one that starts
// with '/' is a switch only when the rest is exactly a switch name, otherwise it
// is an absolute path. A switch that takes a value takes the next argument
// verbatim, whatever it looks like. Any other argument, and a '-' switch that
// matches no name (without its '-'), is the program file; the last one counts.
class CCustomCommandLineInfo {
public:
    // Takes one argument after the program name, as it was given.
    void ParseArgument(const std::string& argument);
    // A value switch was the last argument taken and waits for its value.
    bool ValuePending() const { return pending_ != Pending::None; }
    const CommandLineSwitches& Switches() const { return switches_; }
    // The name of the switch that sets `flag` (without its '-'); empty for none.
    static std::string_view SwitchName(bool CommandLineSwitches::*flag);
    // Every switch name the parser knows, in the order it compares them.
    static std::vector<std::string_view> SwitchNames();

    // A '-' argument that matched no switch, named the program file, and was then replaced by a
    // later file argument: most likely a mistyped switch.
    struct ReplacedArgument {
        std::string argument;     // "-tiko4O"
        std::string replacedBy;   // the file name that took its place
    };
    const std::vector<ReplacedArgument>& ReplacedDashArguments() const { return replaced_; }

private:
    enum class Pending { None, ChipName, ChipTable, C0, C1, C2 };
    struct SwitchEntry;

    static std::span<const SwitchEntry> Table();
    static const SwitchEntry* FindSwitch(std::string_view name);
    void TakeValue(const std::string& value);
    // `dashArgument`: the '-' argument the name came from, empty for a plain file name.
    void TakeProgramFile(const std::string& fileName, const std::string& dashArgument = {});

    CommandLineSwitches switches_;
    // The '-' argument the current program file name came from; empty when it came plain.
    std::string fileFromDash_;
    std::vector<ReplacedArgument> replaced_;
    Pending pending_ = Pending::None;
};
