/*
 * Walks the bus's listing afresh on each call, so an index refers to the same board only while the
 * listing stays the same.
 */
#include "USB/framework/InterfaceSearch.h"

#include "USB/framework/DeviceBus.h"

std::optional<DeviceInfo> NthMatchingInterface(
    InterfaceClass interfaceClass, int index, const std::function<bool(const DeviceInfo&)>& matches)
{
    int seen = 0;
    for (const DeviceInfo& device : CurrentDeviceBus().EnumerateInterfaces(interfaceClass)) {
        // `seen` advances only for accepted devices, because && skips the increment after a
        // refusal.
        if (matches(device) && seen++ == index) {
            return device;
        }
    }
    return std::nullopt;
}

void TakeInterface(DeviceInfo& info, const DeviceInfo& found)
{
    // The other fields of `info`, such as `portName` and `kind`, keep their values.
    info.devicePath = found.devicePath;
    info.description = found.description;
    info.hardwareId = found.hardwareId;
}
