#pragma once

#include <string>

class CorvaneException;

// The details part of a failure report, as every front end shows it below the message: what
// exactly was wrong (when the failure names it), the report lines (version, board snapshot,
// location) and, for a board that could not be opened for lack of permission, why.
class FailureReportText {
public:
    static std::string Details(const CorvaneException& failure);
    // Why a board could not be opened (the missing udev rule) for a failure 17 that came from
    // that; empty otherwise.
    static std::string AccessHint(const CorvaneException& failure);
};
