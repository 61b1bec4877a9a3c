#include "platform/TransferWait.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A transfer on a clock that each event slice moves on by 100 ms. It comes back at
// `completesAtMs`, or `afterCancelMs` after it was cancelled; -1: never.
struct FakeTransfer {
    std::int64_t completesAtMs = -1;
    std::int64_t afterCancelMs = -1;
    bool eventsFail = false;

    std::int64_t now = 0;
    std::int64_t cancelledAt = -1;
    int cancels = 0;
    int done = 0;

    TransferWait::Outcome Wait(int timeoutMs)
    {
        const TransferWait::Steps steps{
            [this] {
                now += 100;
                if ((completesAtMs >= 0 && now >= completesAtMs) ||
                    (cancelledAt >= 0 && afterCancelMs >= 0 && now >= cancelledAt + afterCancelMs)) {
                    done = 1;
                }
                return !eventsFail;
            },
            [this] {
                ++cancels;
                cancelledAt = now;
            },
            [this] { return now; },
        };
        return TransferWait::Run(steps, done, timeoutMs);
    }
};

TEST(TransferWaitTest, ATransferThatComesBackIsWaitedForWithoutCancel)
{
    FakeTransfer transfer{.completesAtMs = 700};
    EXPECT_EQ(transfer.Wait(1000), TransferWait::Outcome::Completed);
    EXPECT_EQ(transfer.cancels, 0);
    EXPECT_EQ(transfer.now, 700);
}

// Cancelled once its time-out and the grace have passed; a cancel that comes back ends the wait.
TEST(TransferWaitTest, AnOverdueTransferIsCancelledOnce)
{
    FakeTransfer transfer{.afterCancelMs = 300};
    EXPECT_EQ(transfer.Wait(1000), TransferWait::Outcome::Completed);
    EXPECT_EQ(transfer.cancels, 1);
    EXPECT_EQ(transfer.cancelledAt, 1000 + TransferWait::kCancelGraceMs);
}

// A cancel that never comes back, whether events are handled or handling them fails, is given
// up soon after: the wait never lasts for ever.
TEST(TransferWaitTest, ACancelThatNeverComesBackIsGivenUp)
{
    for (const bool eventsFail : {false, true}) {
        FakeTransfer transfer{.eventsFail = eventsFail};
        EXPECT_EQ(transfer.Wait(1000), TransferWait::Outcome::GivenUp) << eventsFail;
        EXPECT_EQ(transfer.cancels, 1) << eventsFail;
        // Failing event handling cancels at once, not only after the time-out.
        const std::int64_t cancelAt = eventsFail ? 100 : 1000 + TransferWait::kCancelGraceMs;
        EXPECT_EQ(transfer.cancelledAt, cancelAt) << eventsFail;
        EXPECT_EQ(transfer.now, cancelAt + TransferWait::kCancelWaitMs) << eventsFail;
    }
}

}  // namespace
