#include "console/ConsoleProgressBar.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace {

constexpr int kWidth = 40;

}  // namespace

ConsoleProgressBar::ConsoleProgressBar(std::ostream& out, bool enabled)
    : out_(out), enabled_(enabled)
{
}

void ConsoleProgressBar::SetRange(int32_t low, int32_t high)
{
    low_ = low;
    high_ = high;
    position_ = low;
    shownPercent_ = -1;
}

void ConsoleProgressBar::SetPos(int32_t position)
{
    position_ = position;
    // Operations end by setting the bar back to its start: the bar goes away.
    if (position_ <= low_) {
        Clear();
        shownPercent_ = -1;
        return;
    }
    Draw();
}

void ConsoleProgressBar::SetStep(int32_t step)
{
    step_ = step;
}

void ConsoleProgressBar::Step()
{
    position_ += step_;
    if (position_ > high_) {
        position_ = low_ + (position_ - high_);  // a common-control bar wraps around
    }
    Draw();
}

void ConsoleProgressBar::Draw()
{
    if (!enabled_ || high_ <= low_) {
        return;
    }
    const long long done = std::clamp(position_, low_, high_) - low_;
    const int percent = static_cast<int>(done * 100 / (high_ - low_));
    if (percent == shownPercent_ && drawn_) {
        return;
    }
    shownPercent_ = percent;
    const int filled = percent * kWidth / 100;
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '.') + "] ";
    std::string number = std::to_string(percent);
    line += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "%";
    out_ << line << std::flush;
    drawn_ = true;
}

void ConsoleProgressBar::Clear()
{
    if (drawn_) {
        out_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }
}
