/*
 * Passes messages from the posting threads to the owner's thread, first in, first out, and on each
 * post wakes the clock's waiters and calls the notifier, if set.
 */
#include "Bluetooth/LinkMessageQueue.h"

#include "USB/framework/DeviceClock.h"

void LinkMessageQueue::Post(LinkMessage message)
{
    std::function<void()> notifier;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        // Copied under the lock but called after its release, so a notifier that uses the queue
        // does not deadlock.
        notifier = notifier_;
    }
    clock_.Wake();
    if (notifier) {
        notifier();
    }
}

std::optional<LinkMessage> LinkMessageQueue::Take()
{
    std::lock_guard lock(mutex_);
    if (messages_.empty()) {
        return std::nullopt;
    }
    LinkMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

void LinkMessageQueue::Drain(const std::function<void(LinkMessage&)>& handle,
                             const std::function<bool()>& more)
{
    if (draining_) {
        return;
    }
    draining_ = true;
    // `more` is asked before Take, so a drain that it stops leaves the next message in the queue.
    while (!more || more()) {
        std::optional<LinkMessage> message = Take();
        if (!message) {
            break;
        }
        handle(*message);
    }
    draining_ = false;
}

bool LinkMessageQueue::Empty() const
{
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

void LinkMessageQueue::SetNotifier(std::function<void()> notifier)
{
    std::lock_guard lock(mutex_);
    notifier_ = std::move(notifier);
}
