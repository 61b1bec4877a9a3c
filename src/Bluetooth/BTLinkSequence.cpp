/*
 * Runs the slow steps of opening or launching a link on a thread of its own and posts the outcome
 * to the owner's queue. Starting a sequence first joins the one before, so the two do not overlap.
 * Messages that arrive while an outcome is pending can be held and taken back later.
 */
#include "Bluetooth/BTLinkSequence.h"

#include <utility>

#include "Bluetooth/BTVettle.h"
#include "Bluetooth/LinkMessageQueue.h"
#include "USB/framework/DeviceClock.h"

BTLinkSequence::BTLinkSequence(LinkMessageQueue& owner, DeviceClock& clock)
    : owner_(owner), clock_(clock)
{
}

BTLinkSequence::~BTLinkSequence()
{
    if (Running()) {
        // Asked for before the join, so that the steps can end early instead of running their full
        // course.
        link_->SetCancel();
    }
    Join();
}

void BTLinkSequence::Open(BTVettle& link, std::uint64_t address, bool erase)
{
    // Comes before ClearCancel: clearing first could take back a cancel that the previous sequence
    // has yet to see.
    Join();
    link.ClearCancel();
    Start(link, [this, address, erase](BTVettle& opened) {
        return OpenSteps(opened, address, erase);
    });
}

void BTLinkSequence::Launch(BTVettle& link)
{
    Start(link, [this](BTVettle& running) {
        clock_.SleepMs(kLaunchPauseMs);
        const std::uint8_t launch[] = {BTVettle::kLaunch};
        running.SendPacket(launch, BTVettle::kLaunchAttempts);
        clock_.SleepMs(kLaunchSettleMs);
        return kLaunchSent;
    });
}

void BTLinkSequence::Start(BTVettle& link, std::function<Outcome(BTVettle&)> steps)
{
    Join();
    // Only the address is kept, so the link has to outlive the thread.
    link_ = &link;
    finished_ = false;
    // The steps wait through the bus clock: a virtual clock must not run ahead of them.
    clock_.AddThread();
    thread_ = std::thread([this, steps = std::move(steps)] {
        // Posted while the thread still counts for the clock: virtual time cannot run on
        // between the last step and the outcome.
        ClockThread joined(clock_);
        LinkMessage outcome;
        outcome.kind = LinkMessage::Kind::SequenceEnded;
        outcome.event = steps(*link_);
        // Set before the post, so whoever receives the outcome already finds the sequence
        // finished.
        finished_ = true;
        owner_.Post(std::move(outcome));
    });
}

void BTLinkSequence::Join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool BTLinkSequence::Hold(LinkMessage& message)
{
    if (!Pending()) {
        return false;
    }
    // The message is moved from only here; on false the caller still has it intact.
    held_.push_back(std::move(message));
    return true;
}

std::vector<LinkMessage> BTLinkSequence::TakeHeld()
{
    return std::exchange(held_, {});
}

void BTLinkSequence::Pause(BTVettle& link, int ms)
{
    const std::int64_t deadline = clock_.NowMs() + ms;
    // Checks again after each wait, so an early wake without a cancel does not shorten the pause.
    while (!link.CancelRequested() && clock_.NowMs() < deadline) {
        clock_.WaitUntil(deadline, [&link] { return link.CancelRequested(); });
    }
}

BTLinkSequence::Outcome BTLinkSequence::OpenSteps(BTVettle& link, std::uint64_t address,
                                                  bool erase)
{
    if (!link.Connect(static_cast<std::uint32_t>(address),
                      static_cast<std::uint32_t>(address >> 32))) {
        // A step that fails after a cancel is reported as cancelled, not as a device that did not
        // respond.
        return link.CancelRequested() ? kCancelled : kNotConnected;
    }
    if (link.CancelRequested()) {
        return kCancelled;
    }
    if (!link.EnterBootloader()) {
        return link.CancelRequested() ? kCancelled : kNoAnswer;
    }
    if (erase) {
        link.EraseDevice();
        Pause(link, kEraseSettleMs);
    }
    return link.CancelRequested() ? kCancelled : kOpened;
}
