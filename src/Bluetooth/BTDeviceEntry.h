#pragma once

#include <cstdint>
#include <string>

// One paired Bluetooth device as the link lists it.
struct BTDeviceEntry {
    std::string name;
    std::string addressText;  // "%02X:%02X:%02X:%02X:%02X:%02X", most significant byte first
    std::uint32_t addressLow = 0;
    std::uint32_t addressHigh = 0;
    int savedId = 0;  // the identifier kept for this address in the profile

    std::uint64_t Address() const { return (std::uint64_t{addressHigh} << 32) | addressLow; }
};
