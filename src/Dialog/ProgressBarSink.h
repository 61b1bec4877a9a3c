#pragma once

#include "ProgressSink.h"

class MainWindowView;

// Lets the program image report loading and saving progress on the window's progress bar.
class ProgressBarSink : public ProgressSink {
public:
    explicit ProgressBarSink(MainWindowView& view) : view_(view) {}

    void SetRange(int32_t low, int32_t high) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override;
    void Step() override;

private:
    MainWindowView& view_;
};
