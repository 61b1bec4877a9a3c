#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct libusb_config_descriptor;

// One bulk or interrupt endpoint of a pipe board's interface.
struct PipeEndpoint {
    std::uint8_t address = 0;
    std::uint8_t type = 0;  // libusb transfer type: bulk or interrupt
    std::uint16_t maxPacket = 64;
};

// The interface a pipe board's pipes live on, and its endpoints.
struct PipeInterface {
    int number = 0;
    std::vector<PipeEndpoint> endpoints;
};

// Picks the interface of a configuration that carries the board's pipes: the first
// vendor-specific interface (class 0xFF) with a bulk endpoint. Only that interface is claimed, so
// the other functions of a composite device (a HID or serial interface) keep their kernel drivers.
class PipeInterfaceSelector {
public:
    static constexpr std::uint8_t kVendorSpecificClass = 0xFF;

    // Nothing when the configuration has no such interface.
    static std::optional<PipeInterface> Select(const libusb_config_descriptor& config);
};
