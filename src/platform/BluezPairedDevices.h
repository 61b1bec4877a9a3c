#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "USB/framework/RfcommStream.h"

// The paired devices of the system's Bluetooth radios, as BlueZ lists them on D-Bus: every
// org.bluez.Device1 object whose Paired property is true, in object order. Uses sd-bus; no
// BlueZ, no bus or no permission give an empty list (the reason goes to LastError).
class BluezPairedDevices {
public:
    // `busAddress` names a D-Bus bus to ask instead of the system bus (tests).
    explicit BluezPairedDevices(std::string busAddress = {});

    std::vector<PairedDevice> List();
    // The D-Bus object of the paired device with `address` ("/org/bluez/hci0/dev_..."); empty
    // when there is none (or nothing to ask: see LastError).
    std::string ObjectPath(std::uint64_t address);
    // Why the last List or ObjectPath found nothing to ask; empty when it could ask.
    const std::string& LastError() const { return lastError_; }

    // "AA:BB:CC:DD:EE:FF" as a 48-bit address, most significant byte first.
    static std::optional<std::uint64_t> ParseAddress(const std::string& text);

private:
    struct Found {
        std::string objectPath;
        PairedDevice device;
    };
    std::vector<Found> ListObjects();

    std::string busAddress_;
    std::string lastError_;
};
