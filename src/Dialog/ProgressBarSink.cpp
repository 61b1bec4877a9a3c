/*
 * Passes progress calls unchanged to the main window's view and keeps no range or position of its
 * own.
 */
#include "Dialog/ProgressBarSink.h"

#include "Dialog/MainWindowView.h"

void ProgressBarSink::SetRange(int32_t low, int32_t high)
{
    view_.SetProgressRange(low, high);
}

void ProgressBarSink::SetPos(int32_t position)
{
    view_.SetProgressPos(position);
}

void ProgressBarSink::SetStep(int32_t step)
{
    view_.SetProgressStep(step);
}

void ProgressBarSink::Step()
{
    view_.StepProgress();
}
