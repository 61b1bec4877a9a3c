/*
 * Compares the board switches of a run with the kinds of board attached, using one ordered table
 * that pairs a switch with the kinds it admits. Check and Accepts let the first set switch decide
 * alone, while SwitchesForBoard goes on through the set switches until one lists the kind. The
 * order of the table therefore matters once two switches are set.
 */
#include "Dialog/DeviceCheckRules.h"

#include <algorithm>

#include "Dialog/UnattendedKindTable.h"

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
    // A non-zero count of any kind is enough here, even one that no rule lists, so code 38 means
    // that nothing at all was counted.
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
        // With tiko28 set and only a kind 5 board counted this gives 27, even if tiko40 is set
        // too.
        return found ? 0 : rule.failureCode;
    }
    return 0;
}

bool DeviceCheckRules::Accepts(const CommandLineSwitches& switches, int kind)
{
    for (const DeviceCheckRule& rule : Rules()) {
        if (switches.*rule.boardSwitch) {
            return std::find(rule.kinds.begin(), rule.kinds.end(), kind) != rule.kinds.end();
        }
    }
    return false;
}

std::optional<CommandLineSwitches> DeviceCheckRules::SwitchesForBoard(
    const CommandLineSwitches& switches, int kind, bool write)
{
    if (kind <= 0) {
        return std::nullopt;
    }
    if (!AnyBoardSwitch(switches)) {
        if (write && UnattendedKindTable::Row(kind).requiredSwitch) {
            return std::nullopt;
        }
        return switches;
    }
    for (const DeviceCheckRule& rule : Rules()) {
        if (!(switches.*rule.boardSwitch) ||
            std::find(rule.kinds.begin(), rule.kinds.end(), kind) == rule.kinds.end()) {
            continue;
        }
        // Leaving one switch set makes this rule decide a later Check or Accepts on the copy. With
        // pc and volc set and kind 2, the copy keeps volc alone; on the original switches, pc
        // would decide and refuse the board.
        CommandLineSwitches own = switches;
        for (const DeviceCheckRule& other : Rules()) {
            own.*other.boardSwitch = false;
        }
        own.*rule.boardSwitch = true;
        return own;
    }
    return std::nullopt;
}

bool DeviceCheckRules::AnyBoardSwitch(const CommandLineSwitches& switches)
{
    return std::any_of(Rules().begin(), Rules().end(),
                       [&](const DeviceCheckRule& rule) { return switches.*rule.boardSwitch; });
}
