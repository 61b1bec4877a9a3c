#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bluetooth/BTDeviceEntry.h"

class RfcommStream;

// The Bluetooth side of the robot link: the paired devices of the bus's radios and the RFCOMM
// stream to one of them (the socket; none while closed).
class BTDevice {
public:
    BTDevice() = default;
    // Closes the stream if one is open.
    virtual ~BTDevice();
    BTDevice(const BTDevice&) = delete;
    BTDevice& operator=(const BTDevice&) = delete;

    // The paired devices, in the order the system lists them.
    virtual std::vector<BTDeviceEntry> FindDevices();
    // The address of the paired device called exactly `name`; 0 when there is none.
    std::uint64_t FindAddressByName(const std::string& name);
    // The name of the paired device with this address; empty when there is none.
    std::string GetDeviceName(std::uint32_t addressLow, std::uint32_t addressHigh);

    static std::string AddressText(std::uint64_t address);

protected:
    std::shared_ptr<RfcommStream> stream_;
};
