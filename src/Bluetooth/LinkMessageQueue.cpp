#include "Bluetooth/LinkMessageQueue.h"

#include "USB/DeviceClock.h"

void LinkMessageQueue::Post(LinkMessage message)
{
    std::function<void()> notifier;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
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
