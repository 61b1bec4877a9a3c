/*
 * Turns a survey of boards into a list of supported kinds and prints it as a text table or as JSON
 * lines. The constructor does all the lookups in the program's tables and splits the survey into
 * rows and unsupported names; the other methods only read those two lists. Both keep the order of
 * the survey, so the output is in kind order only if the survey is.
 */
#include "console/BoardCatalogue.h"

#include <algorithm>
#include <ostream>

#include "CCustomCommandLineInfo.h"
#include "Dialog/DeviceDisplayTable.h"
#include "Dialog/UnattendedKindTable.h"
#include "JsonObject.h"
#include "USB/framework/DeviceKinds.h"

BoardCatalogue::BoardCatalogue(const std::vector<SurveyedBoard>& survey)
{
    for (const SurveyedBoard& board : survey) {
        // A board without a driver leaves only its name, so Supports is false for its kind and its
        // switch is not offered, unless another entry of the survey adds a row for that kind.
        if (!board.driver) {
            unsupported_.push_back(DeviceKindName(board.kind));
            continue;
        }
        Row row;
        row.kind = board.kind;
        row.name = DeviceKindName(board.kind);
        row.transport = board.transport;
        row.simulator = board.simulator;
        // A zero flag means that the kind needs no switch; boardSwitch then stays empty, which
        // BoardSwitches skips and PrintText shows as "-".
        if (const auto flag = UnattendedKindTable::Row(board.kind).requiredSwitch) {
            row.boardSwitch = std::string("-").append(CCustomCommandLineInfo::SwitchName(flag));
        }
        const DeviceDisplayRow& display = DeviceDisplayTable::Row(board.kind);
        row.canRead = display.canReceive;
        row.canErase = display.canErase;
        row.canVerify = CapabilityOfKind(board.kind).canVerify;
        rows_.push_back(std::move(row));
    }
}

bool BoardCatalogue::Supports(int kind) const
{
    return std::any_of(rows_.begin(), rows_.end(),
                       [kind](const Row& row) { return row.kind == kind; });
}

std::vector<std::string> BoardCatalogue::BoardSwitches() const
{
    std::vector<std::string> switches;
    for (const Row& row : rows_) {
        // Several kinds may share a switch. The linear search keeps the first occurrence and so
        // preserves row order, which sorting would lose.
        if (!row.boardSwitch.empty() &&
            std::find(switches.begin(), switches.end(), row.boardSwitch) == switches.end()) {
            switches.push_back(row.boardSwitch);
        }
    }
    return switches;
}

void BoardCatalogue::PrintText(std::ostream& out) const
{
    const std::vector<std::string> header = {"KIND",     "NAME", "SWITCH", "TRANSPORT",
                                             "SIMULATE", "READ", "ERASE",  "VERIFY"};
    const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
    std::vector<std::vector<std::string>> lines = {header};
    for (const Row& row : rows_) {
        lines.push_back({std::to_string(row.kind), row.name,
                         row.boardSwitch.empty() ? "-" : row.boardSwitch, row.transport,
                         row.simulator, yesNo(row.canRead), yesNo(row.canErase),
                         yesNo(row.canVerify)});
    }
    // Sized by the header, so each row above must have exactly as many cells as the header; a
    // longer one would index past the end.
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            std::string cell = line[i];
            // Each cell but the last is padded to its column's widest entry plus two spaces: a
            // KIND column no wider than its header takes 6 characters. The last stays unpadded so
            // that lines do not end in blanks.
            if (i + 1 < line.size()) {
                cell.resize(widths[i] + 2, ' ');
            }
            text += cell;
        }
        out << text << "\n";
    }
    if (!unsupported_.empty()) {
        std::string names;
        for (const std::string& name : unsupported_) {
            names += (names.empty() ? "" : ", ") + name;
        }
        out << "\nNot listed (no driver, or no simulator to find it with, in this build yet): "
            << names << ".\n";
    }
}

void BoardCatalogue::PrintJson(std::ostream& out) const
{
    // Unsupported kinds are left out here, and a missing switch stays an empty string instead of
    // the "-" of the text table.
    for (const Row& row : rows_) {
        out << JsonObject()
                   .Add("kind", row.kind)
                   .Add("name", row.name)
                   .Add("switch", row.boardSwitch)
                   .Add("transport", row.transport)
                   .Add("simulate", row.simulator)
                   .Add("read", row.canRead)
                   .Add("erase", row.canErase)
                   .Add("verify", row.canVerify)
                   .Text()
            << "\n";
    }
}
