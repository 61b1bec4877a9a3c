/*
 * Checks after which failures, and for how long, opening a freshly connected board is repeated.
 * ScriptedOpen plays the open and counts its calls, SettleRetry decides about another attempt, and
 * the tests read the time waited from the clock they share with it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/SettleRetry.h"
#include "sim/bus/VirtualClock.h"

namespace {

struct Dummy {};

// An open that fails with the given statuses in turn, then succeeds.
class ScriptedOpen {
public:
    explicit ScriptedOpen(std::vector<OpenStatus> failures) : failures_(std::move(failures)) {}

    // With n scripted failures, call n + 1 is the first to succeed; failed results carry no
    // handle.
    OpenResult<Dummy> operator()()
    {
        OpenResult<Dummy> result;
        if (calls_ < failures_.size()) {
            result.status = failures_[calls_];
        } else {
            result.status = OpenStatus::Ok;
            result.handle = std::make_unique<Dummy>();
        }
        ++calls_;
        return result;
    }
    std::size_t Calls() const { return calls_; }

private:
    std::vector<OpenStatus> failures_;
    std::size_t calls_ = 0;
};

class SettleRetryTest : public ::testing::Test {
protected:
    // Must stay declared before retry_, which is initialised with it.
    VirtualClock clock_{true};
    SettleRetry retry_{clock_};
};

TEST_F(SettleRetryTest, BoardThatJustAppearedIsOpenedOncePermissionArrives)
{
    ScriptedOpen open(
        {OpenStatus::NotFound, OpenStatus::PermissionDenied, OpenStatus::PermissionDenied});
    const std::int64_t start = clock_.NowMs();
    // The lambda refers to `open`, so the calls are counted in this object however Run() handles
    // the callable.
    const auto result = retry_.Run(std::optional<std::int64_t>(0), [&] { return open(); });
    EXPECT_TRUE(result);
    EXPECT_EQ(open.Calls(), 4u);
    // Three failures cost three steps, and the fourth call succeeds without a further wait.
    EXPECT_EQ(clock_.NowMs() - start, 3 * SettleRetry::kStepMs);
}

TEST_F(SettleRetryTest, RetriesEndWhenTheBoardHasBeenKnownForTheSettleTime)
{
    // More failures than the time allows attempts, so only the time limit can end the retries.
    ScriptedOpen open(std::vector<OpenStatus>(1000, OpenStatus::PermissionDenied));
    const std::int64_t start = clock_.NowMs();
    const auto result = retry_.Run(std::optional<std::int64_t>(1500), [&] { return open(); });
    EXPECT_EQ(result.status, OpenStatus::PermissionDenied);
    // 500 ms were left of the settle time.
    EXPECT_EQ(clock_.NowMs() - start, 500);
    // One attempt at once and one after each full step; a step of 100 ms, for example, would give
    // 6.
    EXPECT_EQ(open.Calls(), 1u + 500 / SettleRetry::kStepMs);
}

TEST_F(SettleRetryTest, OnlyFreshBoardsAndSettlingFailuresAreRetried)
{
    struct Case {
        std::optional<std::int64_t> ageMs;
        OpenStatus failure;
        std::size_t calls;
    };
    // An age equal to kSettleMs already counts as settled. Busy and Failed end at once even at age
    // 0.
    const Case cases[] = {
        {std::nullopt, OpenStatus::PermissionDenied, 1},  // unknown to the system
        {SettleRetry::kSettleMs, OpenStatus::PermissionDenied, 1},
        {60000, OpenStatus::NotFound, 1},
        {0, OpenStatus::Busy, 1},  // another program has it: waiting does not help
        {0, OpenStatus::Failed, 1},
    };
    for (const Case& c : cases) {
        // A second attempt would succeed, so a wrong retry shows in the status as well as in the
        // count.
        ScriptedOpen open({c.failure});
        const std::int64_t start = clock_.NowMs();
        const auto result = retry_.Run(c.ageMs, [&] { return open(); });
        EXPECT_EQ(result.status, c.failure) << static_cast<int>(c.failure);
        EXPECT_EQ(open.Calls(), c.calls) << static_cast<int>(c.failure);
        EXPECT_EQ(clock_.NowMs(), start);
    }
}

}  // namespace
