/*
 * Turns bar positions into the percentage of a phase and passes it to the display only when it
 * changes. SetPos and Step move the position and call Update, which has State work out the
 * figures. BeginPhase clears the byte and step totals, and BeginPart moves the base from which a
 * restarted range goes on counting. shownPercent_ at -1 forces the next update through, even at 0
 * %.
 */
#include "console/ProgressTracker.h"

#include <algorithm>

#include "USB/framework/DeviceBus.h"

ProgressTracker::ProgressTracker(ProgressDisplay& display, std::function<std::int64_t()> nowMs)
    : display_(display), nowMs_(std::move(nowMs))
{
    if (!nowMs_) {
        nowMs_ = [] { return CurrentDeviceBus().Clock().NowMs(); };
    }
    phaseStartMs_ = nowMs_();
}

void ProgressTracker::SetRange(int32_t low, int32_t high)
{
    low_ = low;
    high_ = high;
    position_ = low;
    shownPercent_ = -1;
    BeginPart();
}

void ProgressTracker::BeginPart()
{
    if (phase_ == ProgressPhase::None) {
        return;
    }
    // Only the first range of a phase of unknown size sets its total in steps; later ranges share
    // that total, so the percentage can't fall when a driver picks another span.
    if (phaseSteps_ == 0 && totalBytes_ == 0) {
        phaseSteps_ = static_cast<std::uint64_t>(std::max(0, high_ - low_));
    }
    partBase_ = phaseDone_;
}

void ProgressTracker::SetPos(int32_t position)
{
    position_ = position;
    // Operations end by setting the bar back to its start: whatever is shown goes away.
    if (position_ <= low_) {
        if (shown_) {
            display_.Clear();
            shown_ = false;
        }
        shownPercent_ = -1;
        BeginPart();
        return;
    }
    Update();
}

void ProgressTracker::SetStep(int32_t step)
{
    step_ = step;
}

void ProgressTracker::Step()
{
    position_ += step_;
    if (position_ > high_) {
        // With range 0 to 100 and step 10, a step from 100 gives 110 and wraps to 10.
        position_ = low_ + (position_ - high_);  // a common-control bar wraps around
        BeginPart();
    }
    Update();
}

void ProgressTracker::BeginPhase(ProgressPhase phase, uint64_t totalBytes)
{
    // A phase that was not ended did not complete (its operation failed, or a driver names the
    // part of the operation it starts with): what it shows goes away.
    if (shown_) {
        display_.Clear();
        shown_ = false;
    }
    phase_ = phase;
    totalBytes_ = totalBytes;
    phaseStartMs_ = nowMs_();
    position_ = low_;
    shownPercent_ = -1;
    phaseSteps_ = 0;
    phaseDone_ = 0;
    partBase_ = 0;
}

void ProgressTracker::EndPhase()
{
    if (phase_ == ProgressPhase::None) {
        return;
    }
    // Finish comes before the resets because State still reads the phase, its total and its start
    // time.
    display_.Finish(State(true));
    shown_ = false;
    phase_ = ProgressPhase::None;
    totalBytes_ = 0;
    position_ = low_;
    shownPercent_ = -1;
    phaseSteps_ = 0;
    phaseDone_ = 0;
    partBase_ = 0;
}

ProgressState ProgressTracker::State(bool complete) const
{
    ProgressState state;
    state.phase = phase_;
    state.elapsedMs = nowMs_() - phaseStartMs_;
    const long long span = std::max(0, high_ - low_);
    const long long steps = complete ? span : std::clamp(position_, low_, high_) - low_;
    state.bytes = totalBytes_ > 0;
    state.total = state.bytes        ? totalBytes_
                  : phaseSteps_ > 0 ? phaseSteps_
                                    : static_cast<std::uint64_t>(span);
    if (complete) {
        state.done = state.total;
        state.percent = 100;
        return state;
    }
    // The current part fills what the parts before it left of the total.
    const std::uint64_t base = std::min(partBase_, state.total);
    // With 1000 bytes in total, a base of 400 and position 25 of 0 to 50, the part is 600 * 25 /
    // 50 = 300, so 700 bytes and 70 % are done. The long double keeps the product from overflowing
    // 64 bits.
    const std::uint64_t part =
        span > 0 ? static_cast<std::uint64_t>(static_cast<long double>(state.total - base) *
                                              steps / span)
                 : 0;
    state.done = std::max(base + part, std::min(phaseDone_, state.total));
    state.percent = state.total > 0 ? static_cast<int>(state.done * 100 / state.total) : 0;
    return state;
}

void ProgressTracker::Update()
{
    if (high_ <= low_) {
        return;
    }
    const ProgressState state = State(false);
    if (state.percent == shownPercent_) {
        return;
    }
    shownPercent_ = state.percent;
    // Outside a phase nothing is accumulated, so the percentage follows the bare position and may
    // fall.
    if (phase_ != ProgressPhase::None) {
        phaseDone_ = state.done;
    }
    display_.Show(state);
    shown_ = true;
}
