/*
 * Answers each bus request by passing it to the part that knows: the udev enumerator lists devices
 * and finds their nodes, the monitor watches for changes, and one class per transport opens
 * devices. USB, HID and serial opens run through SettleRetry with the age the enumerator gives, so
 * a board just plugged in gets time for its node and permissions to settle. The Bluetooth connect
 * has a time-out of its own instead. Change listeners are notified only from within a poll or wait
 * call, on the caller's thread.
 */
#include "platform/LinuxBus.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/BluezPairedDevices.h"
#include "platform/BluezSerialPort.h"
#include "platform/HidrawDevice.h"
#include "platform/LibusbContext.h"
#include "platform/LibusbPipeDevice.h"
#include "platform/NodeOpenError.h"
#include "platform/SettleRetry.h"
#include "platform/TermiosSerialDevice.h"
#include "platform/UsbIdentity.h"

namespace {

// How long connecting to a robot that is off or out of range may take (finding its serial-port
// service included).
constexpr int kRfcommConnectTimeoutMs = 10000;

// Used when the enumerator knows no node for the path: nothing was opened, so there is no errno to
// translate.
template <class Handle>
OpenResult<Handle> NotAttached(const std::string& devicePath)
{
    OpenResult<Handle> result;
    result.status = OpenStatus::NotFound;
    result.detail = "No device " + devicePath + " is attached";
    return result;
}

}  // namespace

// Members are built in the order the class declares them, so udev_ must stay declared before
// enumerator_ and monitor_, which take its raw pointer.
LinuxBus::LinuxBus(LinuxBusOptions options)
    : udev_(udev_new()),
      enumerator_(udev_.get(), InterfaceClassMatcher(options.armProductId)),
      monitor_(udev_.get(), options.coalesceMs),
      libusb_(std::make_shared<LibusbContext>())
{
}

LinuxBus::~LinuxBus() = default;

LinuxBusOptions LinuxBus::OptionsFromEnvironment()
{
    LinuxBusOptions options;
    // An empty variable counts as unset, and armProductId then keeps no value.
    if (const char* text = std::getenv("CORVANE_ARM_PID"); text && *text) {
        const std::string_view value(text);
        // The prefix is stripped before parsing: "0x0100" and "0100" both reach ParseId as "0100".
        const bool prefixed = value.starts_with("0x") || value.starts_with("0X");
        const auto productId = UsbIdentity::ParseId(text + (prefixed ? 2 : 0));
        if (!productId) {
            throw std::invalid_argument(std::string("CORVANE_ARM_PID: \"") + text +
                                        "\" is not a hexadecimal product id (such as 0x0100)");
        }
        options.armProductId = productId;
    }
    return options;
}

std::vector<DeviceInfo> LinuxBus::EnumerateInterfaces(InterfaceClass cls)
{
    return enumerator_.Enumerate(cls);
}

std::vector<PairedDevice> LinuxBus::ListPairedDevices()
{
    return BluezPairedDevices().List();
}

bool LinuxBus::UsbfsClaimed(const std::string& devicePath)
{
    // A program that claims an interface through libusb binds it to the kernel's "usbfs" driver:
    // /sys/bus/usb/devices/<device>:<configuration>.<interface>/driver names it.
    std::error_code error;
    const std::filesystem::path devices = "/sys/bus/usb/devices";
    // An empty path would search for the bare prefix ":", and a name containing a slash (a node
    // path) cannot be a sysfs entry.
    if (devicePath.empty() || devicePath.find('/') != std::string::npos) {
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        // The colon keeps "1-2" from matching "1-2.1:1.0", an interface of another device behind a
        // hub on that port.
        if (!name.starts_with(devicePath + ":")) {
            continue;
        }
        // An interface without a driver has no such link; error is then set and the entry is
        // passed over.
        const auto driver = std::filesystem::read_symlink(entry.path() / "driver", error);
        if (!error && driver.filename() == "usbfs") {
            return true;
        }
    }
    return false;
}

// Permission is checked before the claim, and the first problem found is the one reported; an
// empty string means neither was found.
std::string LinuxBus::AccessProblem(const DeviceInfo& device)
{
    const std::string node =
        enumerator_.DeviceNode(device.portName.empty() ? device.devicePath : device.portName);
    if (node.empty()) {
        return {};
    }
    if (OpenStatusForErrno(NodeAccessError(node)) == OpenStatus::PermissionDenied) {
        return PermissionText(node);
    }
    return UsbfsClaimed(device.devicePath) ? BusyText(node) : std::string();
}

int LinuxBus::DeviceChangeFd()
{
    return monitor_.Fd();
}

bool LinuxBus::PollDeviceChanges()
{
    if (!monitor_.Poll()) {
        return false;
    }
    NotifyDeviceChange();
    return true;
}

bool LinuxBus::WaitForDeviceChange(int timeoutMs)
{
    if (!monitor_.Wait(timeoutMs)) {
        return false;
    }
    NotifyDeviceChange();
    return true;
}

OpenResult<UsbPipeDevice> LinuxBus::DoOpenUsbDevice(const std::string& devicePath)
{
    // Looked up once, before the retries: each attempt opens this same node.
    const std::string node = enumerator_.DeviceNode(devicePath);
    if (node.empty()) {
        return NotAttached<UsbPipeDevice>(devicePath);
    }
    // A board known for 500 ms is retried for another 1500 ms; one known for 5000 ms has its
    // deadline already in the past and gets a single attempt.
    return SettleRetry(clock_).Run(enumerator_.AgeMs(devicePath),
                                   [&] { return LibusbPipeDevice::Open(libusb_, node); });
}

OpenResult<HidDevice> LinuxBus::DoOpenHid(const std::string& devicePath)
{
    return SettleRetry(clock_).Run(enumerator_.AgeMs(devicePath),
                                   [&] { return HidrawDevice::Open(devicePath); });
}

OpenResult<SerialDevice> LinuxBus::DoOpenSerial(const std::string& portName)
{
    return SettleRetry(clock_).Run(enumerator_.AgeMs(portName),
                                   [&] { return TermiosSerialDevice::Open(portName); });
}

OpenResult<RfcommStream> LinuxBus::DoConnectRfcomm(std::uint64_t address, std::stop_token cancel)
{
    // No settling retry here, since no device node has to appear first.
    return BluezSerialPort().Connect(address, kRfcommConnectTimeoutMs, std::move(cancel));
}
