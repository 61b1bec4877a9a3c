#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

// Owning pointers for sd-bus objects, and the one way this program opens a bus.
struct SdBusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using SdBusPtr = std::unique_ptr<sd_bus, SdBusUnref>;
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusUnref>;
using SdBusSlotPtr = std::unique_ptr<sd_bus_slot, SdBusUnref>;

// The system bus, or the bus at `address` (tests); null with `error` set ("no D-Bus system bus:
// <reason>") when it cannot be reached.
SdBusPtr OpenSdBus(const std::string& address, std::string& error);

// The text of a negative errno result of an sd-bus call.
std::string SdBusErrorText(int result);
