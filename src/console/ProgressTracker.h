#pragma once

#include <cstdint>
#include <functional>

#include "ProgressSink.h"
#include "console/ProgressDisplay.h"

// Turns the progress-bar calls of operations (range, position, steps) and the phases the window
// names into the state of the current phase (done and total, in bytes where the phase's size is
// known, the percentage and the time elapsed), and tells a ProgressDisplay each time the
// percentage changes and when the phase ends.
//
// Within a phase what is shown only grows: a driver that starts its range again (program memory,
// then configuration; a bar set back to its start, or wrapping round) begins a further part of
// the phase, which fills what is left of the phase's total from where the part before it stopped.
class ProgressTracker final : public ProgressSink {
public:
    // `nowMs` is the clock the elapsed time is measured on (the device bus's by default).
    explicit ProgressTracker(ProgressDisplay& display, std::function<std::int64_t()> nowMs = {});

    void SetRange(int32_t low, int32_t high) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void Step() override;
    void BeginPhase(ProgressPhase phase, uint64_t totalBytes) override;
    void EndPhase() override;

private:
    ProgressState State(bool complete) const;
    void Update();
    // The range starts again: inside a phase, a further part of it.
    void BeginPart();

    ProgressDisplay& display_;
    std::function<std::int64_t()> nowMs_;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    int step_ = 10;
    ProgressPhase phase_ = ProgressPhase::None;
    std::uint64_t totalBytes_ = 0;
    std::int64_t phaseStartMs_ = 0;
    int shownPercent_ = -1;
    // Inside a phase: its total in steps when its size in bytes is unknown (the first range's
    // span), what has been shown done, and where the current part started.
    std::uint64_t phaseSteps_ = 0;
    std::uint64_t phaseDone_ = 0;
    std::uint64_t partBase_ = 0;
    // The display shows something that a later stop must take away.
    bool shown_ = false;
};
