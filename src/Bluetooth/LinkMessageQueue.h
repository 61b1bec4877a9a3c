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
    // On the owner's thread: hands the waiting messages to `handle` in order, while `more`
    // holds (when given). A call from inside `handle` (a window that handles its events while
    // it logs) returns at once: the loop under way goes on with the messages, in their order.
    void Drain(const std::function<void(LinkMessage&)>& handle,
               const std::function<bool()>& more = {});

    // Called on the posting thread after every Post; must only schedule work.
    void SetNotifier(std::function<void()> notifier);

private:
    DeviceClock& clock_;
    mutable std::mutex mutex_;
    std::deque<LinkMessage> messages_;
    std::function<void()> notifier_;
    bool draining_ = false;  // the owner's thread only
};
