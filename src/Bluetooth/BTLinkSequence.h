#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "Bluetooth/LinkMessage.h"

class BTVettle;
class DeviceClock;
class LinkMessageQueue;

// Runs the link's long steps off the window thread, so the window keeps handling its events:
// the opening (the RFCOMM connect, the bootloader entry, which waits up to about 30 s for a
// robot that does not answer, and, when asked, the erase and the pause the robot needs after
// it) and the launch at the end of a send (the pauses around the launch packet). The link's log
// lines and the outcome reach the owner through its LinkMessageQueue, in order: LogText lines,
// then one SequenceEnded message whose `event` is an Outcome. Until that message came the owner
// leaves the link alone (BTVettle::SetCancel excepted, which ends the RFCOMM connect, the
// bootloader wait and the pause at once) and has the link's events and errors held (Hold); it then calls Join, handles
// the outcome, and then the messages held (TakeHeld), in their order.
class BTLinkSequence {
public:
    enum Outcome {
        kOpened = 0,        // the robot is in its bootloader (and erased, when asked)
        kNotConnected = 1,  // the connect failed (the link logged why)
        kNoAnswer = 2,      // the robot did not enter its bootloader, or the link was lost
        kCancelled = 3,     // the owner cancelled the opening (the connect included)
        kLaunchSent = 4,    // the launch packet went and the robot had its time to answer
    };
    static constexpr int kEraseSettleMs = 500;
    static constexpr int kLaunchPauseMs = 500;
    static constexpr int kLaunchSettleMs = 1500;

    BTLinkSequence(LinkMessageQueue& owner, DeviceClock& clock);
    // Cancels a sequence still running and waits for its thread.
    ~BTLinkSequence();
    BTLinkSequence(const BTLinkSequence&) = delete;
    BTLinkSequence& operator=(const BTLinkSequence&) = delete;

    // Opens `link` to the robot at `address`; with `erase` the robot is erased once in its
    // bootloader. Clears an earlier cancel request of the link.
    void Open(BTVettle& link, std::uint64_t address, bool erase);
    // Waits, sends the launch packet, waits for the robot to start its program.
    void Launch(BTVettle& link);

    // Whether a sequence was started and not yet joined: its outcome is still to come or to be
    // handled.
    bool Pending() const { return thread_.joinable(); }
    // Whether the sequence's thread still runs.
    bool Running() const { return Pending() && !finished_; }
    // Waits for the thread (at once after its outcome came).
    void Join();

    // Keeps a link event or error that came while the sequence is pending; false (nothing
    // kept) when none is.
    bool Hold(LinkMessage& message);
    std::vector<LinkMessage> TakeHeld();

private:
    void Start(BTVettle& link, std::function<Outcome(BTVettle&)> steps);
    Outcome OpenSteps(BTVettle& link, std::uint64_t address, bool erase);
    // Waits `ms` on the clock, less when the owner cancels.
    void Pause(BTVettle& link, int ms);

    LinkMessageQueue& owner_;
    DeviceClock& clock_;
    BTVettle* link_ = nullptr;
    std::atomic<bool> finished_{false};
    std::thread thread_;
    std::vector<LinkMessage> held_;
};
