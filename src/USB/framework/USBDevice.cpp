/*
 * Gives the optional parts of the driver interface neutral defaults: empty strings, setters that
 * do nothing and the stored kind. Verification alone fails, so an unsupported check cannot pass
 * for a successful one.
 */
#include "USB/framework/USBDevice.h"

#include "USB/framework/CorvaneException.h"

USBDevice::~USBDevice() = default;

int USBDevice::GetBoardType()
{
    return info_.kind;
}

std::string USBDevice::GetDeviceIDString()
{
    return {};
}

void USBDevice::VerifyChip(UserProgram*, DeviceHost*)
{
    CORVANE_FAIL(16, "USBDevice::VerifyChip");
}

std::string USBDevice::GetBluetoothName()
{
    return {};
}

void USBDevice::SetBluetoothName(const std::string&) {}

std::string USBDevice::GetBluetoothKey()
{
    return {};
}

void USBDevice::SetBluetoothKey(const std::string&) {}
