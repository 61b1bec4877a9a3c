#pragma once

#include <cstdint>

#include "ProgressSink.h"

// Where one phase of an operation stands, as ProgressTracker works it out.
struct ProgressState {
    ProgressPhase phase = ProgressPhase::None;
    // Done and total in bytes when the phase's size is known (`bytes`), else in the operation's
    // own steps.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool bytes = false;
    int percent = 0;
    std::int64_t elapsedMs = 0;
};

// Shows the progress of the phases of an operation: a terminal line, or JSON events.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    // The state changed by at least one percent.
    virtual void Show(const ProgressState& state) = 0;
    // The phase has completed (the state is at 100 %).
    virtual void Finish(const ProgressState& state) = 0;
    // The operation stopped without completing the phase: take away what is shown.
    virtual void Clear() = 0;
};
