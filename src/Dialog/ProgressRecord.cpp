#include "Dialog/ProgressRecord.h"

#include <algorithm>

void ProgressRecord::SetRange(int32_t low, int32_t high)
{
    low_ = low;
    high_ = high;
    position_ = low;
    wrapped_ = false;
    next_.SetRange(low, high);
}

void ProgressRecord::SetPos(int32_t position)
{
    // Operations set the bar back to its start when they end: that is no progress undone.
    if (position > low_) {
        position_ = position;
    }
    next_.SetPos(position);
}

void ProgressRecord::SetStep(int32_t step)
{
    step_ = step;
    next_.SetStep(step);
}

void ProgressRecord::Step()
{
    // A bar that steps past its end starts again: how far it got is no longer known.
    wrapped_ = wrapped_ || position_ + step_ > high_;
    position_ = std::min(high_, position_ + step_);
    next_.Step();
}

void ProgressRecord::BeginPhase(ProgressPhase phase, uint64_t totalBytes)
{
    phase_ = phase;
    position_ = low_;
    wrapped_ = false;
    next_.BeginPhase(phase, totalBytes);
}

void ProgressRecord::EndPhase()
{
    phase_ = ProgressPhase::None;
    next_.EndPhase();
}

int ProgressRecord::Percent() const
{
    if (wrapped_) {
        return -1;
    }
    const long long span = static_cast<long long>(high_) - low_;
    if (span <= 0) {
        return 0;
    }
    const long long done = std::clamp<long long>(position_ - low_, 0, span);
    return static_cast<int>(done * 100 / span);
}
