#pragma once

#include "ProgressSink.h"

class EventPump;
class QProgressBar;

// The window's progress bar as the place drivers and the program image report progress. A step
// past the end starts again at the beginning, as a stepping progress bar does. Each report lets
// the window handle its events.
class ProgressBarSink : public ProgressSink {
public:
    ProgressBarSink(QProgressBar& bar, EventPump& pump);

    void SetRange(int32_t low, int32_t high) override;
    void SetPos(int32_t position) override;
    void SetStep(int32_t step) override { step_ = step; }
    void Step() override;
    // The bar names the phase and its percentage ("Writing 42%") until the phase ends.
    void BeginPhase(ProgressPhase phase, uint64_t totalBytes) override;
    void EndPhase() override;

private:
    QProgressBar& bar_;
    EventPump& pump_;
    int32_t step_ = 10;
};
