#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "USB/framework/DeviceInfo.h"
#include "USB/framework/DeviceKinds.h"
#include "USB/framework/USBDevice.h"

class DeviceHost;
class UserProgram;

// Finds the attached boards and forwards write, read-back and erase to the first one. Probes the
// driver classes in a fixed order (the probe table in USBScheduler.cpp); copies made with
// CopyFrom share the drivers (shared ownership), and a copy that re-enumerates replaces only its
// own list.
class USBScheduler {
public:
    // Makes the prototype of one driver class.
    using PrototypeFactory = std::unique_ptr<USBDevice> (*)();
    using ProbeTable = std::vector<PrototypeFactory>;

    // The driver classes in probe order.
    static const ProbeTable& StandardProbeOrder();

    explicit USBScheduler(ProbeTable probeOrder = StandardProbeOrder());
    USBScheduler(const USBScheduler&) = delete;
    USBScheduler& operator=(const USBScheduler&) = delete;

    virtual ~USBScheduler();

    // Which boards a scan keeps, and which it puts first.
    struct BoardChoice {
        // Only the board at this path (or COM port name) is listed, held and used; the others
        // are not sent a byte. Empty: every board.
        std::string port;
        // Boards of the kinds it accepts go first, the others keep their probe order behind
        // them. Empty: probe order only.
        std::function<bool(int kind)> preferred;
    };
    void SetChoice(BoardChoice choice) { choice_ = std::move(choice); }
    const BoardChoice& Choice() const { return choice_; }

    // Enumerates (not forced) and writes the image into the first board, after reading its chip
    // id; failure 1 when no board is listed.
    virtual int WriteToDevice(UserProgram* program, int blockSize, DeviceHost* host);

    // Scans once, or again when forced. Every board found adds 1 to counts[kind] when given.
    void Enumerate(bool force, DeviceKindCounts* counts = nullptr);
    int ReturnProgFromDevice(std::uint8_t* buffer, int length, int startAddress, DeviceHost* host,
                             int area);
    void EraseDevice(int unused, int blockSize, DeviceHost* host);
    // The boards the drivers find, in probe order, without talking to them (no
    // HoldInProgramming) and without touching this scheduler's list: for listing boards.
    std::vector<std::shared_ptr<USBDevice>> Survey() const;
    // Copies the current record, the enumerated flag and the list, sharing the drivers.
    USBScheduler& CopyFrom(const USBScheduler& other);

    // Destroys (releases this list's share of) every listed driver, last first.
    void ClearDevices();
    const std::vector<std::shared_ptr<USBDevice>>& Devices() const { return devices_; }
    USBDevice* FirstDevice() const { return devices_.empty() ? nullptr : devices_.front().get(); }
    int DeviceCount() const { return static_cast<int>(devices_.size()); }
    const DeviceInfo& CurrentDevice() const { return currentDevice_; }
    bool Enumerated() const { return enumerated_; }
    const ProbeTable& ProbeOrder() const { return probeOrder_; }

private:
    // Appends the boards of one class to `list`; with `hold` each is told to stay in programming
    // mode and counted as it is listed.
    // With `port` only the board there is listed.
    static void ProbeClass(const USBDevice& prototype,
                           std::vector<std::shared_ptr<USBDevice>>& list, bool hold,
                           DeviceKindCounts* counts, const std::string& port = {});
    // Tells a listed board to stay in programming mode; a board that cannot be opened (17) is
    // no failure of the scan.
    static void Hold(USBDevice& device);
    USBDevice& RequireFirst(const char* operation);

    DeviceInfo currentDevice_;
    bool enumerated_ = false;
    std::vector<std::shared_ptr<USBDevice>> devices_;
    ProbeTable probeOrder_;
    BoardChoice choice_;
};
