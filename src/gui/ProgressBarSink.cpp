/*
 * Maps progress reports onto a QProgressBar, keeping every position inside the bar's range and
 * pumping events after each change of range or position.
 */
#include "gui/ProgressBarSink.h"

#include <QProgressBar>

#include "gui/EventPump.h"

ProgressBarSink::ProgressBarSink(QProgressBar& bar, EventPump& pump) : bar_(bar), pump_(pump) {}

void ProgressBarSink::SetRange(int32_t low, int32_t high)
{
    // A high end below the low one collapses the range: (10, 5) becomes 10 to 10.
    bar_.setRange(low, std::max(low, high));
    pump_.Breathe();
}

void ProgressBarSink::SetPos(int32_t position)
{
    bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum()));
    pump_.Breathe();
}

void ProgressBarSink::Step()
{
    int32_t next = bar_.value() + step_;
    // On a 0 to 100 bar at 95, a step of 10 gives 105 and wraps to 5. The clamp below catches a
    // step longer than the whole range.
    if (next > bar_.maximum()) {
        next = bar_.minimum() + (next - bar_.maximum());
    }
    bar_.setValue(std::clamp(next, bar_.minimum(), bar_.maximum()));
    pump_.Breathe();
}

void ProgressBarSink::BeginPhase(ProgressPhase phase, uint64_t)
{
    // arg replaces only %1; %p stays for the bar to fill in.
    bar_.setFormat(QString("%1 %p%").arg(ProgressPhaseName(phase)));
    bar_.setTextVisible(phase != ProgressPhase::None);
}

void ProgressBarSink::EndPhase()
{
    bar_.setTextVisible(false);
}
