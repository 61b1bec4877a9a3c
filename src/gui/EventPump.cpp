#include "gui/EventPump.h"

#include <QCoreApplication>
#include <algorithm>

#include "USB/framework/DeviceClock.h"

namespace {

// Events are handled at least this often while an operation reports progress.
constexpr qint64 kBreatheMs = 15;
// Longest sleep of a wait between two rounds of events.
constexpr int kWaitSliceMs = 10;

}  // namespace

EventPump::EventPump()
{
    sinceHandled_.start();
}

void EventPump::Handle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceHandled_.restart();
}

void EventPump::Breathe()
{
    if (sinceHandled_.elapsed() >= kBreatheMs) {
        Handle();
    }
}

void EventPump::Wait(int milliseconds, DeviceClock& clock, const std::function<bool()>& stop)
{
    const std::int64_t deadline = clock.NowMs() + std::max(milliseconds, 0);
    for (;;) {
        Handle();
        const std::int64_t left = deadline - clock.NowMs();
        if (left <= 0 || stop()) {
            return;
        }
        clock.SleepMs(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
    }
}
