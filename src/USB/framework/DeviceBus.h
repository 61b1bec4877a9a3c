#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "USB/framework/BusStatus.h"
#include "USB/framework/DeviceClock.h"
#include "USB/framework/DeviceInfo.h"
#include "USB/framework/HidDevice.h"
#include "USB/framework/InterfaceClass.h"
#include "USB/framework/RfcommStream.h"
#include "USB/framework/SerialDevice.h"
#include "USB/framework/UsbPipeDevice.h"

// The one abstract device bus. All device access of the drivers goes through it: the Linux bus
// (src/platform) and the simulated bus (src/sim) implement it. Drivers reach the bus installed at
// start-up with CurrentDeviceBus(), since the scheduler creates them without arguments.
//
// Contract for implementations:
//  * EnumerateInterfaces never fails: no bus, no permission or no device give an empty list or
//    leave boards out of nothing; it fills devicePath, description, hardwareId and (COM-port
//    class only) portName, in the system's order. Boards that are present but not openable are
//    still listed: opening them then fails with OpenStatus::PermissionDenied.
//  * HID records carry "HID\VID_vvvv&PID_pppp&REV_rrrr" hardware ids, so that vendor and product
//    id can be read without opening the device.
//  * Every transfer has a time-out; a removed device ends transfers with TransferStatus::Gone.
//  * Device changes are announced through SubscribeDeviceChanges callbacks, which run inside
//    PollDeviceChanges or WaitForDeviceChange on the caller's thread. A window toolkit watches
//    DeviceChangeFd() (readable when changes may be pending) or, when it is -1, calls
//    PollDeviceChanges from a timer; a console loop calls WaitForDeviceChange.
//  * A clock on virtual time moves on only while a thread waits on it, and a window's event loop
//    is no such wait: a window on such a bus (OnVirtualTime) lets time pass while it is idle
//    through PassIdleTime.
class DeviceBus {
public:
    virtual ~DeviceBus() = default;

    virtual std::vector<DeviceInfo> EnumerateInterfaces(InterfaceClass cls) = 0;

    // Opening. These record a permission problem or a board held by another program for
    // LastAccessProblem and forward to the implementation (the Do… operations below).
    OpenResult<UsbPipeDevice> OpenUsbDevice(const std::string& devicePath);
    OpenResult<HidDevice> OpenHid(const std::string& devicePath);
    // `portName` is the DeviceInfo port name (a device node such as /dev/ttyACM0).
    OpenResult<SerialDevice> OpenSerial(const std::string& portName);
    // A stop requested on `cancel` ends a connect under way at once (status Failed).
    OpenResult<RfcommStream> ConnectRfcomm(std::uint64_t address, std::stop_token cancel = {});

    // Paired Bluetooth devices of every local radio, in the system's order.
    virtual std::vector<PairedDevice> ListPairedDevices() = 0;

    // Why a listed device cannot be opened by this user (PermissionText), or empty.
    virtual std::string AccessProblem(const DeviceInfo& device) = 0;
    // The text of the last open refused for lack of permission, or because another program holds
    // the board, since the last clear, for the failure report and the console: a failure 17 then
    // says why.
    std::string LastAccessProblem() const;
    void ClearAccessProblem();

    // Device-change notifications.
    using DeviceChangeCallback = std::function<void()>;
    // The callback stays registered as long as the returned token lives.
    std::shared_ptr<void> SubscribeDeviceChanges(DeviceChangeCallback callback);
    virtual int DeviceChangeFd() = 0;
    // Handles pending changes without blocking; true (and callbacks run) when there were any.
    virtual bool PollDeviceChanges() = 0;
    // Waits up to `timeoutMs` on the bus clock for a change; true (and callbacks run) when one
    // came.
    virtual bool WaitForDeviceChange(int timeoutMs) = 0;
    // Whether the bus's clock runs on virtual time (simulated boards with --sim-fast).
    virtual bool OnVirtualTime() const { return false; }
    // For a caller idle outside the clock, when no other thread takes part in it: moves time on
    // as the caller's wait for a device change until `untilMs` (without end when empty) would,
    // to the next change due when that comes first, and handles the change. Does nothing on
    // real time, while other threads take part (their waits move time on) or with nothing due.
    virtual void PassIdleTime(std::optional<std::int64_t> /*untilMs*/) {}

    // The clock drivers sleep on and the bus measures time-outs with.
    virtual DeviceClock& Clock() = 0;

    // For a bus that touches no hardware, the line that tells the user so; empty otherwise.
    virtual std::string SimulationNotice() const { return {}; }

    // The message for a device the user may not open; names the udev rule that fixes it.
    static std::string PermissionText(const std::string& node);
    // The message for a device that another program holds (claimed or opened exclusively).
    static std::string BusyText(const std::string& node);

protected:
    virtual OpenResult<UsbPipeDevice> DoOpenUsbDevice(const std::string& devicePath) = 0;
    virtual OpenResult<HidDevice> DoOpenHid(const std::string& devicePath) = 0;
    virtual OpenResult<SerialDevice> DoOpenSerial(const std::string& portName) = 0;
    virtual OpenResult<RfcommStream> DoConnectRfcomm(std::uint64_t address,
                                                     std::stop_token cancel) = 0;

    // Runs every subscribed callback (implementations call it when a change was seen).
    void NotifyDeviceChange();

private:
    template <class Handle>
    OpenResult<Handle> Remember(OpenResult<Handle> result);

    mutable std::mutex mutex_;
    std::string lastAccessProblem_;
    std::vector<std::weak_ptr<DeviceChangeCallback>> subscribers_;
};

// The bus installed for the process. Until one is installed it is an empty bus (no devices)
// on the system clock.
DeviceBus& CurrentDeviceBus();
// The same bus as a shared owner, for KeepWithBus.
std::shared_ptr<DeviceBus> CurrentDeviceBusOwner();

// A device opened on `bus`, held so that it keeps `bus` alive: a device belongs to its bus (a
// simulated board runs on its bus's clock), so a driver that outlives the installed bus must
// neither reach a freed bus nor destroy a device after it. The device goes first, then the bus.
template <class Handle>
std::shared_ptr<Handle> KeepWithBus(std::shared_ptr<DeviceBus> bus, std::unique_ptr<Handle> device)
{
    struct Held {
        std::shared_ptr<DeviceBus> bus;
        std::unique_ptr<Handle> device;
    };
    auto held = std::make_shared<Held>(Held{std::move(bus), std::move(device)});
    Handle* raw = held->device.get();
    return std::shared_ptr<Handle>(std::move(held), raw);
}
// Installs `bus` (null restores the empty bus) and returns the one installed before.
std::shared_ptr<DeviceBus> InstallDeviceBus(std::shared_ptr<DeviceBus> bus);
