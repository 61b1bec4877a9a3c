/*
 * Pumps events in two phases, before and after the cancel; giveUp is 0 until the cancel is sent
 * and then holds the final deadline.
 */
#include "platform/TransferWait.h"

TransferWait::Outcome TransferWait::Run(const Steps& steps, const int& done, int timeoutMs)
{
    const std::int64_t backstop = steps.nowMs() + timeoutMs + kCancelGraceMs;
    std::int64_t giveUp = 0;
    while (!done) {
        const bool handled = steps.pump();
        // This pump may have completed the transfer, which must not then be cancelled.
        if (done) {
            break;
        }
        if (giveUp == 0 && (!handled || steps.nowMs() >= backstop)) {
            steps.cancel();
            giveUp = steps.nowMs() + kCancelWaitMs;
        } else if (giveUp != 0 && steps.nowMs() >= giveUp) {
            return Outcome::GivenUp;
        }
    }
    return Outcome::Completed;
}
