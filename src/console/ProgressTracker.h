#pragma once

#include <cstdint>
#include <functional>

#include "ProgressSink.h"
#include "console/ProgressDisplay.h"

// Turns the progress-bar calls of operations (range, position, steps) and the phases the window
// names into the state of the current phase (done and total, in bytes where the phase's size is
// known, the percentage and the time elapsed), and tells a ProgressDisplay each time the
// percentage changes and when the phase ends.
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
    // The display shows something that a later stop must take away.
    bool shown_ = false;
};
