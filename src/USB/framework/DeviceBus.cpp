/*
 * Holds the process-wide bus and the parts common to bus implementations: recording why an open
 * was refused and passing device changes on to subscribers. Each public open calls its Do...
 * counterpart and hands the result through Remember. One mutex guards the recorded text and the
 * subscriber list, and it is not held while a device is opened or a callback runs.
 */
#include "USB/framework/DeviceBus.h"

#include <utility>

#include "USB/framework/NoDeviceBus.h"

namespace {

std::shared_ptr<DeviceBus>& InstalledBus()
{
    static std::shared_ptr<DeviceBus> bus = std::make_shared<NoDeviceBus>();
    return bus;
}

}  // namespace

template <class Handle>
OpenResult<Handle> DeviceBus::Remember(OpenResult<Handle> result)
{
    // Other outcomes, success included, leave an earlier text in place until ClearAccessProblem.
    if (result.status == OpenStatus::PermissionDenied || result.status == OpenStatus::Busy) {
        std::lock_guard lock(mutex_);
        lastAccessProblem_ = result.detail;
    }
    return result;
}

OpenResult<UsbPipeDevice> DeviceBus::OpenUsbDevice(const std::string& devicePath)
{
    return Remember(DoOpenUsbDevice(devicePath));
}

OpenResult<HidDevice> DeviceBus::OpenHid(const std::string& devicePath)
{
    return Remember(DoOpenHid(devicePath));
}

OpenResult<SerialDevice> DeviceBus::OpenSerial(const std::string& portName)
{
    return Remember(DoOpenSerial(portName));
}

OpenResult<RfcommStream> DeviceBus::ConnectRfcomm(std::uint64_t address, std::stop_token cancel)
{
    return Remember(DoConnectRfcomm(address, std::move(cancel)));
}

std::string DeviceBus::LastAccessProblem() const
{
    std::lock_guard lock(mutex_);
    return lastAccessProblem_;
}

void DeviceBus::ClearAccessProblem()
{
    std::lock_guard lock(mutex_);
    lastAccessProblem_.clear();
}

std::shared_ptr<void> DeviceBus::SubscribeDeviceChanges(DeviceChangeCallback callback)
{
    auto token = std::make_shared<DeviceChangeCallback>(std::move(callback));
    std::lock_guard lock(mutex_);
    // The list keeps only a weak reference, so dropping the returned token ends the subscription.
    subscribers_.push_back(token);
    return token;
}

void DeviceBus::NotifyDeviceChange()
{
    std::vector<std::shared_ptr<DeviceChangeCallback>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : subscribers_) {
            if (auto callback = weak.lock()) {
                live.push_back(std::move(callback));
            }
        }
    }
    // Called without the lock, so a callback may itself subscribe or open a device; the strong
    // copies keep each callback alive even if its token is dropped meanwhile.
    for (const auto& callback : live) {
        (*callback)();
    }
}

std::string DeviceBus::PermissionText(const std::string& node)
{
    return "Permission denied opening " + node +
           ": install the udev rule 60-corvane.rules (see README, \"Board access\") and replug the "
           "board";
}

std::string DeviceBus::BusyText(const std::string& node)
{
    return node + " is in use by another program: close the program that holds the board, or "
                  "replug the board";
}

DeviceBus& CurrentDeviceBus()
{
    return *InstalledBus();
}

std::shared_ptr<DeviceBus> CurrentDeviceBusOwner()
{
    return InstalledBus();
}

std::shared_ptr<DeviceBus> InstallDeviceBus(std::shared_ptr<DeviceBus> bus)
{
    auto previous = InstalledBus();
    // Null is replaced by an empty bus, so the slot always holds an object and CurrentDeviceBus
    // can dereference it.
    InstalledBus() = bus ? std::move(bus) : std::make_shared<NoDeviceBus>();
    return previous;
}
