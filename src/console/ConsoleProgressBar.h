#pragma once

#include <iosfwd>
#include <string>

#include "console/ProgressDisplay.h"

// The progress of a phase on one terminal line, redrawn at each percent:
// "Writing   [########............]  40%  10.0/25.0 KiB  3.2 KiB/s  0:03". A completed phase
// stays on its line at 100 %. Draws nothing when the stream is no terminal.
class ConsoleProgressBar final : public ProgressDisplay {
public:
    ConsoleProgressBar(std::ostream& out, bool enabled);

    void Show(const ProgressState& state) override;
    void Finish(const ProgressState& state) override;
    // Erases the bar's line if it is drawn, so that other text starts on a clean line.
    void Clear() override;
    bool Drawn() const { return drawn_; }

    // The line for a state, without the leading carriage return.
    static std::string Line(const ProgressState& state);

private:
    std::ostream& out_;
    bool enabled_;
    bool drawn_ = false;
};
