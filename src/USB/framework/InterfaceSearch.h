#pragma once

#include <functional>
#include <optional>

#include "USB/framework/DeviceInfo.h"
#include "USB/framework/InterfaceClass.h"

// The `index`-th interface of `interfaceClass` on the current bus that `matches` accepts (counting
// only accepted ones from 0), or nothing when there are not that many. Drivers find their board
// with it: the scheduler asks for index 0, 1, ... until a driver finds nothing.
std::optional<DeviceInfo> NthMatchingInterface(
    InterfaceClass interfaceClass, int index,
    const std::function<bool(const DeviceInfo&)>& matches = [](const DeviceInfo&) { return true; });

// Takes over what identifies a found interface: its path, hardware id and description.
void TakeInterface(DeviceInfo& info, const DeviceInfo& found);
