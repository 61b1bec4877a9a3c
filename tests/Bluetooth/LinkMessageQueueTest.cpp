#include <gtest/gtest.h>

#include <vector>

#include "Bluetooth/LinkMessageQueue.h"
#include "sim/bus/VirtualClock.h"

namespace {

LinkMessage Event(int event)
{
    LinkMessage message;
    message.event = event;
    return message;
}

// A window that handles its events while it logs drains the queue again from inside a handler:
// the inner call hands out nothing, the outer loop goes on in order.
TEST(LinkMessageQueueTest, DrainCalledFromAHandlerLeavesTheMessagesInOrder)
{
    VirtualClock clock(true);
    LinkMessageQueue queue(clock);
    for (int i = 0; i < 3; ++i) {
        queue.Post(Event(i));
    }
    std::vector<int> seen;
    queue.Drain([&](LinkMessage& message) {
        seen.push_back(message.event);
        if (message.event == 0) {
            queue.Post(Event(3));
        }
        queue.Drain([&](LinkMessage& inner) { seen.push_back(100 + inner.event); });
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(queue.Empty());

    // `more` ends the loop; what is left waits for the next call.
    queue.Post(Event(4));
    queue.Post(Event(5));
    seen.clear();
    queue.Drain([&](LinkMessage& message) { seen.push_back(message.event); },
                [&seen] { return seen.empty(); });
    EXPECT_EQ(seen, (std::vector<int>{4}));
    EXPECT_FALSE(queue.Empty());
}

}  // namespace
