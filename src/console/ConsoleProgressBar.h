#pragma once

#include <iosfwd>

#include "ProgressSink.h"

// A progress bar drawn on one terminal line ("[#####.....]  45%"), redrawn only when the
// percentage changes. Disabled (draws nothing) when the stream is no terminal.
class ConsoleProgressBar final : public ProgressSink {
public:
    ConsoleProgressBar(std::ostream& out, bool enabled);

    void SetRange(int32_t low, int32_t high) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void Step() override;
    // Erases the bar's line if it is drawn, so that other text starts on a clean line.
    void Clear();
    bool Drawn() const { return drawn_; }
    bool Enabled() const { return enabled_; }

private:
    void Draw();

    std::ostream& out_;
    bool enabled_;
    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    int step_ = 10;
    int shownPercent_ = -1;
    bool drawn_ = false;
};
