#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "BoardSurvey.h"

// The board kinds this build supports, as --boards shows them and --help offers their switches:
// display name, the board switch the unattended run requires, transport, simulator name and
// what the board can do, all taken from the program's own tables (device kinds, unattended-run
// settings, device display) and from the survey of drivers and simulators.
class BoardCatalogue {
public:
    struct Row {
        int kind = 0;
        std::string name;
        std::string boardSwitch;  // "-tiko40"; empty when the kind needs none
        std::string transport;
        std::string simulator;
        bool canRead = false;
        bool canErase = false;
        bool canVerify = false;  // --verify reads a write back and compares it
    };

    explicit BoardCatalogue(const std::vector<SurveyedBoard>& survey);

    // The supported kinds, in kind order.
    const std::vector<Row>& Rows() const { return rows_; }
    // Display names of the kinds that have no driver, or no simulator to find them with, in this
    // build yet.
    const std::vector<std::string>& Unsupported() const { return unsupported_; }
    bool Supports(int kind) const;
    // The board switches of the supported kinds, each once, in kind order.
    std::vector<std::string> BoardSwitches() const;

    // A table with a header line, then the kinds that are not listed.
    void PrintText(std::ostream& out) const;
    // One JSON object per supported kind and line.
    void PrintJson(std::ostream& out) const;

private:
    std::vector<Row> rows_;
    std::vector<std::string> unsupported_;
};
