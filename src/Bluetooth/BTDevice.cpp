/*
 * Answers questions about paired devices from the current device bus and converts addresses
 * between one number, two 32-bit halves and text. Each lookup asks the bus for its list again.
 */
#include "Bluetooth/BTDevice.h"

#include <cstdio>

#include "USB/framework/DeviceBus.h"

BTDevice::~BTDevice()
{
    if (stream_) {
        // Closed explicitly because the stream is shared: another holder could keep it alive after
        // this object is gone.
        stream_->Close();
    }
}

std::string BTDevice::AddressText(std::uint64_t address)
{
    // Twelve digits, five colons and the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X",
                  static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF),
                  static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF),
                  static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

std::vector<BTDeviceEntry> BTDevice::FindDevices()
{
    std::vector<BTDeviceEntry> entries;
    for (const PairedDevice& device : CurrentDeviceBus().ListPairedDevices()) {
        BTDeviceEntry entry;
        entry.name = device.name;
        entry.addressText = AddressText(device.address);
        // The cast keeps the low 32 bits: 0x001122334455 splits into 0x22334455 here and 0x0011 in
        // addressHigh.
        entry.addressLow = static_cast<std::uint32_t>(device.address);
        entry.addressHigh = static_cast<std::uint32_t>(device.address >> 32);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::uint64_t BTDevice::FindAddressByName(const std::string& name)
{
    for (const PairedDevice& device : CurrentDeviceBus().ListPairedDevices()) {
        // When several devices share the name, the first one listed wins.
        if (device.name == name) {
            return device.address;
        }
    }
    return 0;
}

std::string BTDevice::GetDeviceName(std::uint32_t addressLow, std::uint32_t addressHigh)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const std::uint64_t address = (std::uint64_t{addressHigh} << 32) | addressLow;
    for (const PairedDevice& device : CurrentDeviceBus().ListPairedDevices()) {
        if (device.address == address) {
            return device.name;
        }
    }
    return {};
}
