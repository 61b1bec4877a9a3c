#pragma once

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
    // Whether any board switch is set.
    static bool AnyBoardSwitch(const CommandLineSwitches& switches);

    static constexpr int kUnrecognisedDevice = 38;
};
