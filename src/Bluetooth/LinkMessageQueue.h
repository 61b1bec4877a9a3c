#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "Bluetooth/LinkMessage.h"

class DeviceClock;

// The owner window's inbox for link messages: worker threads Post, the owner's thread Take. A
// window toolkit sets a notifier that schedules the handling on its own thread; a console or a
// test waits through the clock (Post wakes the clock's waiters).
class LinkMessageQueue {
public:
    explicit LinkMessageQueue(DeviceClock& clock) : clock_(clock) {}

    void Post(LinkMessage message);
    std::optional<LinkMessage> Take();
    bool Empty() const;

    // Called on the posting thread after every Post; must only schedule work.
    void SetNotifier(std::function<void()> notifier);

private:
    DeviceClock& clock_;
    mutable std::mutex mutex_;
    std::deque<LinkMessage> messages_;
    std::function<void()> notifier_;
};
