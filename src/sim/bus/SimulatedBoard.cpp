/*
 * Does what simulated boards have in common: attachment times, message faults and reply queues per
 * channel. HostWrite passes the host's bytes to the derived OnReceive, which answers through
 * Reply; the answer waits in pending_ until HostRead takes it from the same channel. Writes and
 * replies share one counter, by which faults are picked. Connect must supply a clock before any
 * transfer; without one, attachment is judged at time 0. There is no lock here, so threads sharing
 * a board must serialise their calls.
 */
#include "sim/bus/SimulatedBoard.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "USB/framework/HardwareId.h"
#include "USB/framework/HidDevice.h"
#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/VirtualClock.h"
#include "sim/bus/WireTrace.h"

namespace {

constexpr const char* kHidChannel = "hid";

}  // namespace

SimulatedBoard::SimulatedBoard(SimBoardOptions& options)
    : name_(options.Take("name").value_or(options.Name()))
{
    attachAt_ = options.TakeNumber("attach").value_or(0);
    if (const auto detach = options.TakeNumber("detach")) {
        detachAt_ = *detach;
    }
    // Equal times pass: attach=100,detach=100 gives a board that is never attached.
    if (attachAt_ < 0 || (detachAt_ && *detachAt_ < attachAt_)) {
        throw std::invalid_argument("--simulate: attach/detach times of \"" + options.Text() +
                                    "\" must be >= 0 and in order");
    }
    if (const auto faults = options.Take("fault")) {
        faults_ = SimFault::ParseList(*faults);
    }
    if (const auto access = options.Take("access")) {
        if (*access != "denied" && *access != "busy") {
            throw std::invalid_argument("--simulate: access=" + *access + " in \"" +
                                        options.Text() +
                                        "\": the values are \"denied\" and \"busy\"");
        }
        accessDenied_ = *access == "denied";
        busy_ = *access == "busy";
    }
}

SimulatedBoard::~SimulatedBoard() = default;

// Clock and trace are not owned and must outlive their use here. The trace may be null, which
// turns recording off.
void SimulatedBoard::Connect(VirtualClock* clock, WireTrace* trace, MemoryChangeHook onMemoryChange)
{
    clock_ = clock;
    trace_ = trace;
    onMemoryChange_ = std::move(onMemoryChange);
}

void SimulatedBoard::MemoryChanged(const SimulatedMemory& memory)
{
    if (onMemoryChange_) {
        onMemoryChange_(*this, memory);
    }
}

void SimulatedBoard::SetInterface(InterfaceClass cls, std::uint16_t productId,
                                  std::string description, std::uint16_t vendorId)
{
    class_ = cls;
    productId_ = productId;
    description_ = std::move(description);
    vendorId_ = vendorId;
}

bool SimulatedBoard::IsAttached() const
{
    const std::int64_t now = clock_ ? clock_->NowMs() : 0;
    // The detach time itself no longer counts: with attach=100 and detach=200 the board is there
    // at 100 and 199, but not at 200.
    return now >= attachAt_ && (!detachAt_ || now < *detachAt_);
}

// Only times strictly after now are returned, so a caller that waits for the result does not get
// the same moment again.
std::optional<std::int64_t> SimulatedBoard::NextChange() const
{
    const std::int64_t now = clock_ ? clock_->NowMs() : 0;
    if (attachAt_ > now) {
        return attachAt_;
    }
    if (detachAt_ && *detachAt_ > now) {
        return detachAt_;
    }
    return std::nullopt;
}

// Clearing pending_ destroys the queues themselves, so a caller holding a reference to one must
// not use it afterwards. The same holds for ReEnumerate and Leave.
void SimulatedBoard::Remove()
{
    detachAt_ = clock_ ? clock_->NowMs() : 0;
    pending_.clear();
}

void SimulatedBoard::ReEnumerate(int delayMs)
{
    // At least 1 ms passes, so the board is really absent for a moment: at time 500 a delay of 0
    // attaches it at 501. A detach time set earlier is dropped, and the new generation makes old
    // handles invalid.
    attachAt_ = (clock_ ? clock_->NowMs() : 0) + std::max(delayMs, 1);
    detachAt_.reset();
    ++generation_;
    pending_.clear();
}

// Call this after Reply, since it marks the last queued reply. When none is queued, for instance
// because a fault dropped it, the board leaves at once. The return delay is kept once per board,
// so a later call replaces it.
void SimulatedBoard::LeaveAfterReply(const std::string& channel, std::optional<int> backAfterMs)
{
    auto& queue = pending_[channel];
    backAfterMs_ = backAfterMs;
    if (queue.empty()) {
        Leave();
    } else {
        queue.back().leaveAfterRead = true;
    }
}

void SimulatedBoard::Leave()
{
    if (backAfterMs_) {
        ReEnumerate(*backAfterMs_);
    } else {
        Remove();
    }
}

DeviceInfo SimulatedBoard::Describe() const
{
    DeviceInfo info;
    // The generation makes the path new after each re-enumeration, while the port name below stays
    // the same.
    info.devicePath = "sim/" + name_ + "/" + std::to_string(generation_);
    info.description = description_;
    info.hardwareId =
        FormatHardwareId(class_ == InterfaceClass::Hid ? "HID" : "USB", vendorId_, productId_);
    if (class_ == InterfaceClass::ComPort) {
        info.portName = "sim/tty/" + name_;
    }
    return info;
}

std::uint8_t SimulatedBoard::InEndpoint() const
{
    switch (class_) {
        case InterfaceClass::WinUsbTB5201:
        case InterfaceClass::WinUsbTB5202:
        case InterfaceClass::WinUsbTB5203:
        case InterfaceClass::WinUsbTB5204:
        case InterfaceClass::WinUsbTB5205:
        case InterfaceClass::WinUsbTB5206:
        case InterfaceClass::WinUsbKX210v9:
        case InterfaceClass::WinUsbKX330:
            return 0x82;
        default:
            return 0x81;
    }
}

// When several faults name the same message, the first in the list wins: "drop@2+delay@2:10" only
// drops.
const SimFault* SimulatedBoard::FaultFor(long long message) const
{
    const auto it = std::find_if(faults_.begin(), faults_.end(),
                                 [message](const SimFault& f) { return f.message == message; });
    return it == faults_.end() ? nullptr : &*it;
}

void SimulatedBoard::Corrupt(std::vector<std::uint8_t>& bytes, long long index)
{
    if (bytes.empty()) {
        return;
    }
    const auto last = static_cast<long long>(bytes.size()) - 1;
    // The index is held inside the data: of 4 bytes, index -1 and index 9 both hit byte 3, index 1
    // hits byte 1.
    bytes[static_cast<std::size_t>(index < 0 ? last : std::min(index, last))] ^= 0xFF;
}

void SimulatedBoard::Trace(bool out, const std::string& channel,
                           std::span<const std::uint8_t> bytes)
{
    if (trace_) {
        trace_->Record(clock_->NowMs(), name_, out, channel, bytes);
    }
}

void SimulatedBoard::Refuse(const std::string& channel, std::span<const std::uint8_t> bytes,
                            const std::string& reason)
{
    // The reason is kept even without a trace, so Refusals works either way.
    refusals_.push_back(channel + ": " + reason);
    if (trace_) {
        trace_->RecordError(clock_->NowMs(), name_, channel, bytes, reason);
    }
}

std::string SimulatedBoard::HidReportProblem(const std::string& channel,
                                             std::span<const std::uint8_t> data)
{
    if (channel != "hid" || data.size() != HidDevice::kReportSize) {
        return "report of " + std::to_string(data.size()) + " bytes, expected " +
               std::to_string(HidDevice::kReportSize);
    }
    // The size check above guarantees that data[0] exists.
    if (data[0] != 0) {
        return "report id " + std::to_string(data[0]) + ", the board uses none (0)";
    }
    return {};
}

std::vector<std::string> SimulatedBoard::TakeRefusals()
{
    return std::exchange(refusals_, {});
}

TransferResult SimulatedBoard::HostWrite(const std::string& channel,
                                         std::span<const std::uint8_t> data, int timeoutMs)
{
    if (!IsAttached()) {
        return {TransferStatus::Gone, 0};
    }
    timeoutMs = std::max(timeoutMs, 1);
    // Each write to an attached board takes a number, fault or not. If the first write gets 1, the
    // reply it causes gets 2.
    const SimFault* fault = FaultFor(++messages_);
    std::vector<std::uint8_t> arriving(data.begin(), data.end());
    if (fault) {
        switch (fault->kind) {
            case SimFault::Kind::Remove:
                Remove();
                return {TransferStatus::Gone, 0};
            case SimFault::Kind::Delay:
                // With a time-out of 100, a delay of 100 sleeps for 100 ms and times out before
                // the board sees anything; a delay of 40 sleeps for 40 ms and the write goes on.
                if (fault->value >= timeoutMs) {
                    clock_->SleepMs(timeoutMs);
                    return {TransferStatus::Timeout, 0};
                }
                clock_->SleepMs(static_cast<int>(fault->value));
                break;
            case SimFault::Kind::Drop:
                // The host is told the write succeeded, but OnReceive does not run.
                Trace(true, channel, data);
                return {TransferStatus::Ok, data.size()};
            case SimFault::Kind::Truncate:
                // The minimum keeps a large value from lengthening the message, as resize would
                // append zeros.
                arriving.resize(std::min(arriving.size(), static_cast<std::size_t>(fault->value)));
                break;
            case SimFault::Kind::Corrupt:
                Corrupt(arriving, fault->value);
                break;
            case SimFault::Kind::Signal:
                std::raise(static_cast<int>(fault->value));
                break;
        }
    }
    // The trace shows what the host sent, not the damaged copy, and the result reports the full
    // length, so the host learns of the fault only from the board's behaviour. Tracing comes first
    // so that a refusal made in OnReceive follows its write.
    Trace(true, channel, data);
    OnReceive(channel, arriving);
    return {TransferStatus::Ok, data.size()};
}

TransferResult SimulatedBoard::HostRead(const std::string& channel, std::uint8_t* buffer,
                                        std::size_t capacity, int timeoutMs, bool stream)
{
    if (!IsAttached()) {
        return {TransferStatus::Gone, 0};
    }
    const std::int64_t deadline = clock_->NowMs() + std::max(timeoutMs, 1);
    auto& queue = pending_[channel];
    // An empty queue counts as ready just after the deadline, which leads it into the time-out
    // branch below.
    const std::int64_t ready = queue.empty() ? deadline + 1 : queue.front().readyAt;
    // The earliest event decides, and a tie goes to the detach. With a reply at 300 and the
    // deadline at 500, a detach at 200 ends the read at 200 with Gone, while one at 400 lets the
    // reply through.
    if (detachAt_ && *detachAt_ <= std::min(ready, deadline)) {
        clock_->SleepUntil(*detachAt_);
        pending_.clear();
        return {TransferStatus::Gone, 0};
    }
    if (ready > deadline) {
        clock_->SleepUntil(deadline);
        return {TransferStatus::Timeout, 0};
    }
    clock_->SleepUntil(ready);
    // Remove destroys the queue that the reference points to, so the function has to return here.
    if (queue.front().removeOnRead) {
        Remove();
        return {TransferStatus::Gone, 0};
    }
    std::size_t copied = 0;
    bool leave = false;
    if (!stream) {
        auto& bytes = queue.front().bytes;
        copied = std::min(capacity, bytes.size());
        std::memcpy(buffer, bytes.data(), copied);
        leave = queue.front().leaveAfterRead;
        // The whole reply is removed, even if capacity cut it short.
        queue.pop_front();
    } else {
        const std::int64_t now = clock_->NowMs();
        // Replies of 3 and 4 bytes read with capacity 5 give 3 + 2 bytes and leave 2 for the next
        // read. The loop stops at a reply that is not yet due or that carries a removal, so bytes
        // stay in order and a later read reports the removal.
        while (copied < capacity && !queue.empty() && queue.front().readyAt <= now &&
               !queue.front().removeOnRead) {
            auto& bytes = queue.front().bytes;
            const std::size_t n = std::min(capacity - copied, bytes.size());
            std::memcpy(buffer + copied, bytes.data(), n);
            copied += n;
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            // A reply that is only partly read keeps its leave mark, so the board stays until the
            // last byte is taken.
            if (bytes.empty()) {
                leave = leave || queue.front().leaveAfterRead;
                queue.pop_front();
            }
        }
    }
    Trace(false, channel, {buffer, copied});
    // Leaving clears the queues, so it comes after copying and tracing.
    if (leave) {
        Leave();
    }
    return {TransferStatus::Ok, copied};
}

std::optional<std::int64_t> SimulatedBoard::NextReplyAt(const std::string& channel) const
{
    const auto it = pending_.find(channel);
    if (it == pending_.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second.front().readyAt;
}

int SimulatedBoard::BytesWaiting(const std::string& channel) const
{
    const auto it = pending_.find(channel);
    if (it == pending_.end() || !IsAttached()) {
        return 0;
    }
    const std::int64_t now = clock_->NowMs();
    std::size_t waiting = 0;
    for (const Pending& p : it->second) {
        // Later replies wait behind this one even if they are due, so the count covers what a
        // stream read could return now.
        if (p.readyAt > now || p.removeOnRead) {
            break;
        }
        waiting += p.bytes.size();
    }
    return static_cast<int>(waiting);
}

void SimulatedBoard::Discard(const std::string& channel)
{
    pending_[channel].clear();
}

void SimulatedBoard::HidHandleClosed()
{
    if (--openHidHandles_ == 0) {
        Discard(kHidChannel);
    }
}

void SimulatedBoard::Reply(const std::string& channel, std::vector<std::uint8_t> data,
                           int latencyMs)
{
    // This comes before the counter, so a report nobody can receive uses up no message number.
    if (channel == kHidChannel && openHidHandles_ == 0) {
        return;  // no handle to queue the report for
    }
    Pending pending{clock_->NowMs() + std::max(latencyMs, 0), std::move(data), false};
    if (const SimFault* fault = FaultFor(++messages_)) {
        switch (fault->kind) {
            case SimFault::Kind::Drop:
                return;
            case SimFault::Kind::Delay:
                // At time 1000, a latency of 5 and a delay of 20 make the reply ready at 1025.
                // Replies queued after it wait too, since reads look at the front only.
                pending.readyAt += fault->value;
                break;
            case SimFault::Kind::Truncate:
                pending.bytes.resize(
                    std::min(pending.bytes.size(), static_cast<std::size_t>(fault->value)));
                break;
            case SimFault::Kind::Corrupt:
                Corrupt(pending.bytes, fault->value);
                break;
            case SimFault::Kind::Remove:
                // The board is not removed yet: that happens when a read reaches this reply.
                pending.removeOnRead = true;
                break;
            case SimFault::Kind::Signal:
                std::raise(static_cast<int>(fault->value));
                break;
        }
    }
    pending_[channel].push_back(std::move(pending));
}
