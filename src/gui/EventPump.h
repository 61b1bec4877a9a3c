#pragma once

#include <QElapsedTimer>
#include <functional>

class DeviceClock;

// Keeps the windows alive while an operation runs on the user-interface thread: device
// operations are synchronous, so the window handles its events whenever the operation reports
// progress or log text (Breathe) and while it waits (Wait).
class EventPump {
public:
    EventPump();

    // Handles pending events when some time has passed since they were last handled.
    void Breathe();
    // Waits `milliseconds` on `clock` while handling events; `stop` ends the wait early.
    void Wait(int milliseconds, DeviceClock& clock, const std::function<bool()>& stop);

private:
    void Handle();

    QElapsedTimer sinceHandled_;
};
