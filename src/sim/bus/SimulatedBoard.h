#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "USB/framework/BusStatus.h"
#include "USB/framework/DeviceInfo.h"
#include "USB/framework/InterfaceClass.h"
#include "USB/framework/RfcommStream.h"
#include "sim/bus/SimFault.h"
#include "sim/bus/SimulatedMemory.h"

class SimBoardOptions;
class VirtualClock;
struct SerialSettings;
class WireTrace;

// Base class of every simulated board: its USB identity, when it is attached, its wire (queued
// replies per channel, fault injection, wire trace) and its memories. A derived class plays the
// board's firmware in OnReceive and answers with Reply.
//
// Channels name where bytes travel: "ep01", "ep81", "ep82" for pipe endpoints, "hid" for HID
// reports (65 bytes with the report id), "serial" for a COM port (a byte stream).
//
// A simulated board is as strict as the real one: whatever a real board of its kind would not
// accept is refused with Refuse, which writes an error line into the wire trace. The tests treat
// any refusal they did not provoke as a failure, so a driver that sends wrong bytes fails them.
//
// Adding a simulated board:
//  1. Derive from SimulatedBoard in src/sim/boards/Simulated<Board>.h/.cpp. The constructor takes
//     the SimBoardOptions, passes it to this base (which takes the common keys name, attach,
//     detach, fault, access), takes its own keys (such as chip=), calls SetInterface and
//     AddMemory.
//  2. Implement OnReceive: decode what the driver sent, Refuse what the real board would not
//     accept, update the memories, Reply.
//  3. Add one line to the table in SimulatedBoardRegistry.cpp (kind name -> factory).
// Common keys: attach=MS (attached from that time, default 0), detach=MS (removed then),
// fault=... (see SimFault.h), access=denied (present but not openable), access=busy (held
// by another program), name=TEXT (trace name).
class SimulatedBoard {
public:
    explicit SimulatedBoard(SimBoardOptions& options);
    virtual ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    InterfaceClass Class() const { return class_; }

    // Called when a command changed a memory (the bus keeps the --sim-state files current).
    using MemoryChangeHook = std::function<void(SimulatedBoard&, const SimulatedMemory&)>;

    // Called by the bus when the board is added.
    void Connect(VirtualClock* clock, WireTrace* trace, MemoryChangeHook onMemoryChange = {});

    // --- attachment ---
    bool IsAttached() const;
    int Generation() const { return generation_; }
    // The time of the next attach or detach after now, if any.
    std::optional<std::int64_t> NextChange() const;
    // Unplugs the board now (a removal fault, or a test).
    void Remove();
    bool AccessDenied() const { return accessDenied_; }
    // Held by another program: present and permitted, but opening it is refused as busy.
    bool Busy() const { return busy_; }
    // Path, description, hardware id and (COM boards) port name of the current attachment.
    DeviceInfo Describe() const;
    // Endpoint the board answers on for data written to `outEndpoint`.
    std::uint8_t InEndpoint() const;
    // A board reached over Bluetooth only: its name and address as a paired device. Such a board
    // is on no USB interface.
    const std::optional<PairedDevice>& Paired() const { return paired_; }

    // --- the host side of the wire (called through the bus's handles) ---
    TransferResult HostWrite(const std::string& channel, std::span<const std::uint8_t> data,
                             int timeoutMs);
    // Packet channels give one reply per read (cut to `capacity`); stream channels give what is
    // there, up to `capacity`, across replies.
    TransferResult HostRead(const std::string& channel, std::uint8_t* buffer, std::size_t capacity,
                            int timeoutMs, bool stream);
    int BytesWaiting(const std::string& channel) const;
    // When the next reply on `channel` can be read, if one is queued.
    std::optional<std::int64_t> NextReplyAt(const std::string& channel) const;
    void Discard(const std::string& channel);
    // HID handles opened and closed: input reports go to open handles only (SimHidDevice).
    void HidHandleOpened() { ++openHidHandles_; }
    void HidHandleClosed();
    // The host set the line of a COM-port board (SimSerialDevice::Configure); a board that
    // listens at one setting only refuses bytes sent at another.
    virtual void OnLineSettings(const SerialSettings&) {}

    // --- memories ---
    const std::vector<SimulatedMemory*>& Memories() const { return memories_; }

    // --- strictness ---
    // What the board refused so far, one short reason each (see Refuse); TakeRefusals also
    // forgets them, for a test that provoked them on purpose.
    const std::vector<std::string>& Refusals() const { return refusals_; }
    std::vector<std::string> TakeRefusals();

protected:
    // The board's firmware: bytes the host wrote on `channel`.
    virtual void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) = 0;
    // The board does not accept `bytes`, which the host sent on `channel`: a real board of this
    // kind would refuse them. Records an error line with `reason` in the wire trace and keeps
    // the reason; the firmware then ignores the message (no reply, no change).
    void Refuse(const std::string& channel, std::span<const std::uint8_t> bytes,
                const std::string& reason);
    // Why `data` is not one report as the HID boards take it (65 bytes on "hid", report id 0:
    // the boards use no report ids), or empty when it is.
    static std::string HidReportProblem(const std::string& channel,
                                        std::span<const std::uint8_t> data);
    // Queues a reply the host can read on `channel` after `latencyMs`.
    void Reply(const std::string& channel, std::vector<std::uint8_t> data, int latencyMs = 0);
    // The board resets: it disappears now and comes back after `delayMs` under a new path.
    void ReEnumerate(int delayMs);
    // The board leaves the bus once the host has read the reply queued last on `channel` (its
    // last word); with `backAfterMs` it comes back that long after, under a new path.
    void LeaveAfterReply(const std::string& channel, std::optional<int> backAfterMs);

    void SetInterface(InterfaceClass cls, std::uint16_t productId, std::string description,
                      std::uint16_t vendorId = kQuennelVendorId);
    void AddMemory(SimulatedMemory& memory) { memories_.push_back(&memory); }
    void SetPaired(PairedDevice device) { paired_ = std::move(device); }
    // A command changed `memory` (erase or write), as a chip's cells change at once.
    void MemoryChanged(const SimulatedMemory& memory);
    VirtualClock& Clock() const { return *clock_; }

private:
    struct Pending {
        std::int64_t readyAt = 0;
        std::vector<std::uint8_t> bytes;
        bool removeOnRead = false;
        // The board leaves the bus once this reply has been read (LeaveAfterReply).
        bool leaveAfterRead = false;
    };

    void Leave();

    const SimFault* FaultFor(long long message) const;
    static void Corrupt(std::vector<std::uint8_t>& bytes, long long index);
    void Trace(bool out, const std::string& channel, std::span<const std::uint8_t> bytes);

    std::string name_;
    InterfaceClass class_ = InterfaceClass::MchpPipe;
    std::uint16_t vendorId_ = kQuennelVendorId;
    std::uint16_t productId_ = 0;
    std::string description_;
    std::optional<PairedDevice> paired_;
    bool accessDenied_ = false;
    bool busy_ = false;

    std::int64_t attachAt_ = 0;
    std::optional<std::int64_t> detachAt_;
    int generation_ = 1;
    std::optional<int> backAfterMs_;

    std::vector<SimFault> faults_;
    long long messages_ = 0;
    std::map<std::string, std::deque<Pending>> pending_;

    std::vector<SimulatedMemory*> memories_;
    std::vector<std::string> refusals_;
    int openHidHandles_ = 0;
    VirtualClock* clock_ = nullptr;
    WireTrace* trace_ = nullptr;
    MemoryChangeHook onMemoryChange_;
};
