#include "Dialog/DeviceCheckRules.h"

#include <algorithm>

const std::vector<DeviceCheckRule>& DeviceCheckRules::Rules()
{
    using S = CommandLineSwitches;
    static const std::vector<DeviceCheckRule> rules = {
        {&S::pc, {1}, 24},         {&S::volc, {2}, 25},     {&S::hlpic, {3}, 26},
        {&S::tiko28, {4}, 27},     {&S::tiko40, {5}, 27},   {&S::kx330, {16, 20, 21, 22, 23}, 46},
        {&S::tilecores, {24}, 60}, {&S::stproto, {11}, 47}, {&S::stproject, {12}, 48},
        {&S::tikodsp16, {13}, 49}, {&S::pv, {14}, 49},      {&S::volcdsp16, {15}, 49},
        {&S::kx210v9BL, {17}, 55},
    };
    return rules;
}

int DeviceCheckRules::Check(const CommandLineSwitches& switches, const DeviceKindCounts& counts)
{
    const bool anyBoard = std::any_of(counts.begin(), counts.end(), [](int n) { return n != 0; });
    if (!anyBoard) {
        return kUnrecognisedDevice;
    }
    for (const DeviceCheckRule& rule : Rules()) {
        if (!(switches.*rule.boardSwitch)) {
            continue;
        }
        const bool found = std::any_of(rule.kinds.begin(), rule.kinds.end(), [&](int kind) {
            return counts[static_cast<std::size_t>(kind)] != 0;
        });
        return found ? 0 : rule.failureCode;
    }
    return 0;
}

bool DeviceCheckRules::AnyBoardSwitch(const CommandLineSwitches& switches)
{
    return std::any_of(Rules().begin(), Rules().end(),
                       [&](const DeviceCheckRule& rule) { return switches.*rule.boardSwitch; });
}
