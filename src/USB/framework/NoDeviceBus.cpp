/*
 * Answers each bus request as if nothing were attached: listings are empty, and opening or
 * connecting gives a NotFound result with a text instead of raising a failure. Callers therefore
 * need no special case for a missing bus.
 */
#include "USB/framework/NoDeviceBus.h"

namespace {

template <class Handle>
OpenResult<Handle> NotFound(const std::string& what)
{
    OpenResult<Handle> result;
    result.status = OpenStatus::NotFound;
    result.detail = "No device " + what;
    return result;
}

}  // namespace

std::vector<DeviceInfo> NoDeviceBus::EnumerateInterfaces(InterfaceClass)
{
    return {};
}

std::vector<PairedDevice> NoDeviceBus::ListPairedDevices()
{
    return {};
}

std::string NoDeviceBus::AccessProblem(const DeviceInfo&)
{
    return {};
}

int NoDeviceBus::DeviceChangeFd()
{
    // No descriptor exists to watch; -1 is never a valid one.
    return -1;
}

bool NoDeviceBus::PollDeviceChanges()
{
    return false;
}

bool NoDeviceBus::WaitForDeviceChange(int timeoutMs)
{
    // Sleeping the full time-out keeps a caller that loops on this wait from spinning.
    clock_.SleepMs(timeoutMs);
    return false;
}

DeviceClock& NoDeviceBus::Clock()
{
    return clock_;
}

OpenResult<UsbPipeDevice> NoDeviceBus::DoOpenUsbDevice(const std::string& devicePath)
{
    return NotFound<UsbPipeDevice>(devicePath);
}

OpenResult<HidDevice> NoDeviceBus::DoOpenHid(const std::string& devicePath)
{
    return NotFound<HidDevice>(devicePath);
}

OpenResult<SerialDevice> NoDeviceBus::DoOpenSerial(const std::string& portName)
{
    return NotFound<SerialDevice>(portName);
}

OpenResult<RfcommStream> NoDeviceBus::DoConnectRfcomm(std::uint64_t, std::stop_token)
{
    return NotFound<RfcommStream>("at that Bluetooth address");
}
