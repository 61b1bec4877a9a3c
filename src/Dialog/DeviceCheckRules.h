#pragma once

#include <optional>
#include <vector>

#include "CommandLineSwitches.h"
#include "USB/framework/DeviceKinds.h"

// The unattended run's check of the attached boards against the board switches. Rules are tried
// in order; only the first whose switch is set applies.
struct DeviceCheckRule {
    bool CommandLineSwitches::*boardSwitch;
    std::vector<int> kinds;  // the rule passes when any of these kinds was counted
    int failureCode;         // raised otherwise
};

class DeviceCheckRules {
public:
    static const std::vector<DeviceCheckRule>& Rules();
    // The failure code of the check for these per-kind counts, or 0 when it passes.
    static int Check(const CommandLineSwitches& switches, const DeviceKindCounts& counts);
    // Whether the board switches ask for boards of `kind`: the first rule whose switch is set
    // lists it. False when no board switch is set.
    static bool Accepts(const CommandLineSwitches& switches, int kind);
    // For runs over many boards: the switches under which a board of `kind` has its job, with
    // only the board switch that accepts it left set; none when the switches given accept no
    // board of that kind (with no board switch set, the write of a kind that needs its switch).
    static std::optional<CommandLineSwitches> SwitchesForBoard(const CommandLineSwitches& switches,
                                                               int kind, bool write);
    // Whether any board switch is set.
    static bool AnyBoardSwitch(const CommandLineSwitches& switches);

    static constexpr int kUnrecognisedDevice = 38;
};
