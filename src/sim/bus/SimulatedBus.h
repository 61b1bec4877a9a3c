#pragma once

#include <memory>
#include <string>
#include <vector>

#include "USB/framework/DeviceBus.h"
#include "sim/bus/SimulatedBoard.h"
#include "sim/bus/VirtualClock.h"
#include "sim/bus/WireTrace.h"

struct SimulatedBusOptions {
    bool fast = true;       // virtual time (tests, --sim-fast); real time otherwise
    std::string stateDir;   // --sim-state: memories loaded from and saved to this folder
    std::string traceFile;  // --sim-trace: wire trace written here
    // Memories saved to the state folder as each command changes them, so a run that is killed
    // leaves what the chip held; off, they are saved by SaveState and at the end only.
    bool saveEachChange = true;
};

// The device bus of simulated boards. Boards appear and vanish on the virtual clock as their
// attach and detach times say; device changes are seen by PollDeviceChanges and
// WaitForDeviceChange. Used from one thread, except the RFCOMM streams, which the Bluetooth
// link's two workers use at once.
class SimulatedBus : public DeviceBus {
public:
    // How long connecting to a robot that is not attached takes to fail.
    static constexpr int kConnectTimeoutMs = 5000;

    // Throws std::runtime_error when the trace file cannot be written, or the state folder
    // cannot be made or written to.
    explicit SimulatedBus(SimulatedBusOptions options = {});
    // Saves the memories when a state folder is set (errors go to stderr). Memories are also
    // saved as each command changes them, so a run that is killed leaves what the chip held.
    ~SimulatedBus() override;

    // Adds a board, loading its memories from the state folder; throws std::runtime_error when
    // a state file is unreadable.
    void AddBoard(std::shared_ptr<SimulatedBoard> board);
    const std::vector<std::shared_ptr<SimulatedBoard>>& Boards() const { return boards_; }
    // Every board's refusals as "board channel: reason", and the same with the boards forgetting
    // them (SimulatedBoard::TakeRefusals).
    std::vector<std::string> Refusals() const;
    std::vector<std::string> TakeRefusals();
    // Writes every board's memories to the state folder; throws std::runtime_error on failure.
    void SaveState();
    // Why a memory could not be saved to the state folder as a board changed it (the board
    // was then removed from the bus, as a dead chip would be); empty while all went well.
    const std::string& StateError() const { return stateError_; }

    std::vector<DeviceInfo> EnumerateInterfaces(InterfaceClass cls) override;
    std::vector<PairedDevice> ListPairedDevices() override;
    std::string AccessProblem(const DeviceInfo& device) override;
    int DeviceChangeFd() override;
    bool PollDeviceChanges() override;
    bool WaitForDeviceChange(int timeoutMs) override;
    bool OnVirtualTime() const override { return clock_.IsFast(); }
    void PassIdleTime(std::optional<std::int64_t> untilMs) override;
    VirtualClock& Clock() override { return clock_; }
    // "simulated boards: tiko40, pv; no hardware is touched".
    std::string SimulationNotice() const override;

protected:
    OpenResult<UsbPipeDevice> DoOpenUsbDevice(const std::string& devicePath) override;
    OpenResult<HidDevice> DoOpenHid(const std::string& devicePath) override;
    OpenResult<SerialDevice> DoOpenSerial(const std::string& portName) override;
    OpenResult<RfcommStream> DoConnectRfcomm(std::uint64_t address,
                                             std::stop_token cancel) override;

private:
    // The attached board with this path (or port name), or null.
    std::shared_ptr<SimulatedBoard> FindAttached(const std::string& path, bool byPortName) const;
    std::vector<std::string> AttachedPaths() const;
    // The earliest of `limitMs` and the boards' next attach or detach times.
    std::optional<std::int64_t> NextChange(std::optional<std::int64_t> limitMs) const;
    template <class Handle>
    OpenResult<Handle> Refuse(OpenStatus status, const std::string& what) const;

    SimulatedBusOptions options_;
    VirtualClock clock_;
    std::unique_ptr<WireTrace> trace_;
    std::vector<std::shared_ptr<SimulatedBoard>> boards_;
    std::vector<std::string> lastSeen_;
    std::string stateError_;

    void SaveChange(SimulatedBoard& board, const SimulatedMemory& memory);
};
