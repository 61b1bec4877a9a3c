/*
 * Gives the defaults for drivers without an id string or Bluetooth settings: getters return empty
 * text and setters do nothing.
 */
#include "USB/USBDevice.h"

USBDevice::~USBDevice() = default;

int USBDevice::GetBoardType()
{
    return info_.kind;
}

std::string USBDevice::GetDeviceIDString()
{
    return {};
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
