/*
 * Declares a bus that satisfies the whole DeviceBus interface without hardware, so code that asks
 * for the current bus has an object to call. Its one piece of state is a clock, which keeps waits
 * working though no device can be opened.
 */
#pragma once

#include "USB/framework/DeviceBus.h"
#include "USB/framework/SystemClock.h"

// A bus with nothing on it: the process-wide default before a real or simulated bus is installed.
class NoDeviceBus : public DeviceBus {
public:
    std::vector<DeviceInfo> EnumerateInterfaces(InterfaceClass cls) override;
    std::vector<PairedDevice> ListPairedDevices() override;
    std::string AccessProblem(const DeviceInfo& device) override;
    int DeviceChangeFd() override;
    bool PollDeviceChanges() override;
    bool WaitForDeviceChange(int timeoutMs) override;
    DeviceClock& Clock() override;

protected:
    OpenResult<UsbPipeDevice> DoOpenUsbDevice(const std::string& devicePath) override;
    OpenResult<HidDevice> DoOpenHid(const std::string& devicePath) override;
    OpenResult<SerialDevice> DoOpenSerial(const std::string& portName) override;
    OpenResult<RfcommStream> DoConnectRfcomm(std::uint64_t address,
                                             std::stop_token cancel) override;

private:
    // Clock() hands out a reference to this member, so that reference must not outlive the bus.
    SystemClock clock_;
};
