#pragma once

#include "ProgressSink.h"

// A progress sink that hands every call on to another one (the window's bar, the console's
// line) and remembers the phase under way and how far its bar got, so that an operation that
// was stopped can say what it had done.
class ProgressRecord final : public ProgressSink {
public:
    explicit ProgressRecord(ProgressSink& next) : next_(next) {}

    void SetRange(int32_t low, int32_t high) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void Step() override;
    void BeginPhase(ProgressPhase phase, uint64_t totalBytes) override;
    void EndPhase() override;

    // The phase begun last, None once it ended.
    ProgressPhase Phase() const { return phase_; }
    // How far the bar is, 0 to 100; -1 when it stepped past its end (and started again), as
    // the bar of an operation that counts in other units than its range does.
    int Percent() const;

private:
    ProgressSink& next_;
    ProgressPhase phase_ = ProgressPhase::None;
    int32_t low_ = 0;
    int32_t high_ = 100;
    int32_t position_ = 0;
    int32_t step_ = 10;
    bool wrapped_ = false;
};
