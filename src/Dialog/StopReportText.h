#pragma once

#include <string>

#include "ProgressSink.h"

enum class UnattendedJob;

// The log line of an operation that the user stopped at a safe point (Ctrl-C, SIGTERM, the
// window's Cancel): what it had done, and the state the chip and the board are left in.
class StopReportText {
public:
    // `phase` and `percent`: where the operation's progress was when it stopped (percent -1:
    // not known).
    static std::string Build(UnattendedJob job, ProgressPhase phase, int percent);
};
