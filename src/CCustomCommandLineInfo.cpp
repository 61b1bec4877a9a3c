/*
 * Turns command-line arguments, handed over one at a time, into the fields of a
 * CommandLineSwitches record. An argument first goes to a switch that waits for its value;
 * otherwise it is looked up in one table of names, and what the table does not know becomes the
 * program file name. Two things are carried from call to call, the awaited value and the '-'
 * argument behind the current file name, so the arguments must come in command-line order. The
 * same table also serves the lookup from flag to name and the list of known names.
 */
#include "CCustomCommandLineInfo.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <span>

struct CCustomCommandLineInfo::SwitchEntry {
    std::string_view name;
    // The flag the switch sets, or none.
    bool CommandLineSwitches::*flag;
    // The value the switch waits for, or none.
    Pending pending;
};

namespace {

// Converts like the C library's atoi: leading white space and a sign, digits up
// to the first other character, 0 when there are none; clamped to 32 bits.
int32_t ToInteger(const std::string& text)
{
    // strtoll itself stops at the limits of long long, so even a digit string too long for 64 bits
    // ends up clamped: "99999999999" gives 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// The rows live in a static constexpr array, so the span and the entry pointers FindSwitch returns
// stay valid after the call. A row with neither flag nor pending value is matched and has no
// effect; without it "-vf" would be taken as a program file named "vf".
std::span<const CCustomCommandLineInfo::SwitchEntry> CCustomCommandLineInfo::Table()
{
    using S = CommandLineSwitches;
    // Compared in this order, exactly and case-sensitively.
    static constexpr std::array<SwitchEntry, 26> kSwitches = {{
        {"tikoarm", nullptr, Pending::None},
        {"kx1800", nullptr, Pending::None},
        {"vf", nullptr, Pending::None},
        {"p128", nullptr, Pending::None},
        {"config", &S::writeConfig, Pending::None},
        {"pc", &S::pc, Pending::None},
        {"tiko40", &S::tiko40, Pending::None},
        {"tiko28", &S::tiko28, Pending::None},
        {"hlpic", &S::hlpic, Pending::None},
        {"volc", &S::volc, Pending::None},
        {"chip", nullptr, Pending::ChipName},
        {"csv", nullptr, Pending::ChipTable},
        {"cfgboot", nullptr, Pending::None},
        {"stproject", &S::stproject, Pending::None},
        {"stproto", &S::stproto, Pending::None},
        {"tikodsp16", &S::tikodsp16, Pending::None},
        {"pv", &S::pv, Pending::None},
        {"volcdsp16", &S::volcdsp16, Pending::None},
        {"kx330", &S::kx330, Pending::None},
        {"kx210v9BL", &S::kx210v9BL, Pending::None},
        {"BT", &S::BT, Pending::None},
        {"pvrename", &S::pvrename, Pending::None},
        {"c0", nullptr, Pending::C0},
        {"c1", nullptr, Pending::C1},
        {"c2", nullptr, Pending::C2},
        {"tilecores", &S::tilecores, Pending::None},
    }};
    return kSwitches;
}

const CCustomCommandLineInfo::SwitchEntry* CCustomCommandLineInfo::FindSwitch(std::string_view name)
{
    for (const SwitchEntry& entry : Table()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<std::string_view> CCustomCommandLineInfo::SwitchNames()
{
    std::vector<std::string_view> names;
    for (const SwitchEntry& entry : Table()) {
        names.push_back(entry.name);
    }
    return names;
}

std::string_view CCustomCommandLineInfo::SwitchName(bool CommandLineSwitches::*flag)
{
    for (const SwitchEntry& entry : Table()) {
        // Rows without a flag hold a null member pointer, so a null `flag` would match the first
        // of them and return "tikoarm"; the extra test makes it return an empty name.
        if (flag && entry.flag == flag) {
            return entry.name;
        }
    }
    return {};
}

void CCustomCommandLineInfo::ParseArgument(const std::string& argument)
{
    // This test comes before the look at '-' and '/', so in "-c0 -5" the "-5" reaches c0 and is
    // not looked up as a switch.
    if (pending_ != Pending::None) {
        TakeValue(argument);
        return;
    }
    // A lone "-" or "/" has no name after it and is taken as a file name.
    const bool dashSwitch = argument.size() > 1 && argument[0] == '-';
    const bool slashSwitch = argument.size() > 1 && argument[0] == '/';
    if (!dashSwitch && !slashSwitch) {
        TakeProgramFile(argument);
        return;
    }
    const std::string name = argument.substr(1);
    const SwitchEntry* entry = FindSwitch(name);
    if (!entry) {
        // "/usr/x.hex" is a path; "-x.hex" names the file "x.hex".
        if (slashSwitch) {
            TakeProgramFile(argument);
        } else {
            // The full argument goes along with the shortened name, so that a later file argument
            // can report what it replaced.
            TakeProgramFile(name, argument);
        }
        return;
    }
    if (entry->flag) {
        switches_.*(entry->flag) = true;
    }
    pending_ = entry->pending;
}

void CCustomCommandLineInfo::TakeValue(const std::string& value)
{
    switch (pending_) {
        case Pending::ChipName:
            switches_.chipName = value;
            break;
        case Pending::ChipTable:
            switches_.chipTableFile = value;
            break;
        case Pending::C0:
            switches_.c0 = ToInteger(value);
            break;
        case Pending::C1:
            switches_.c1 = ToInteger(value);
            break;
        case Pending::C2:
            switches_.c2 = ToInteger(value);
            break;
        case Pending::None:
            break;
    }
    // The next argument is parsed normally again. A value switch given twice keeps the later
    // value.
    pending_ = Pending::None;
}

void CCustomCommandLineInfo::TakeProgramFile(const std::string& fileName,
                                             const std::string& dashArgument)
{
    // This runs before fileFromDash_ is overwritten, while it still belongs to the old name. With
    // "-tiko4O a.hex" the first call stores "-tiko4O", the second records {"-tiko4O", "a.hex"} and
    // clears it. A plain file name that is replaced leaves no record.
    if (!fileFromDash_.empty()) {
        replaced_.push_back({fileFromDash_, fileName});
    }
    fileFromDash_ = dashArgument;
    switches_.programFile = fileName;
    switches_.programFileGiven = true;
}
