#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "USB/framework/DeviceBus.h"
#include "USB/framework/SystemClock.h"
#include "platform/DeviceChangeMonitor.h"
#include "platform/UdevEnumerator.h"
#include "platform/UdevHandles.h"

class LibusbContext;

struct LinuxBusOptions {
    // Product id of the ARM pipe bootloader; unset: recognised by its vendor-specific interface.
    std::optional<std::uint16_t> armProductId;
    // Quiet time that ends a burst of device events (see DeviceChangeMonitor).
    int coalesceMs = 300;
};

// The device bus of a Linux system: udev for finding boards and watching them come and go,
// libusb for the pipe, ARM and WinUSB boards, hidapi (hidraw) for the HID boards and termios for
// serial adapters. Needs no root: a board the user may not open is still listed, and opening it
// reports the permission problem with the udev rule that solves it. Bluetooth is not available
// on this bus yet. Used from one thread.
class LinuxBus : public DeviceBus {
public:
    explicit LinuxBus(LinuxBusOptions options = {});
    ~LinuxBus() override;

    std::vector<DeviceInfo> EnumerateInterfaces(InterfaceClass cls) override;
    std::vector<PairedDevice> ListPairedDevices() override;
    // Permission denied, or (USB devices) an interface that another program has claimed.
    std::string AccessProblem(const DeviceInfo& device) override;
    int DeviceChangeFd() override;
    bool PollDeviceChanges() override;
    bool WaitForDeviceChange(int timeoutMs) override;
    DeviceClock& Clock() override { return clock_; }

    // Reads the options from the environment: CORVANE_ARM_PID (hexadecimal product id of the ARM
    // pipe bootloader). Throws std::invalid_argument naming the variable when it is malformed.
    static LinuxBusOptions OptionsFromEnvironment();

protected:
    OpenResult<UsbPipeDevice> DoOpenUsbDevice(const std::string& devicePath) override;
    OpenResult<HidDevice> DoOpenHid(const std::string& devicePath) override;
    OpenResult<SerialDevice> DoOpenSerial(const std::string& portName) override;
    OpenResult<RfcommStream> DoConnectRfcomm(std::uint64_t address,
                                             std::stop_token cancel) override;

private:
    // Whether an interface of the USB device (its sysfs name, "1-2") is held through usbfs.
    static bool UsbfsClaimed(const std::string& devicePath);

    SystemClock clock_;
    UdevContextPtr udev_;
    UdevEnumerator enumerator_;
    DeviceChangeMonitor monitor_;
    std::shared_ptr<LibusbContext> libusb_;
};
