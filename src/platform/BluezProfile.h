#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "platform/SdBusHandles.h"

// A client profile registered with BlueZ (org.bluez.ProfileManager1) for the life of the object.
// The process serves the org.bluez.Profile1 object that BlueZ calls back and asks a device to
// connect the profile (org.bluez.Device1.ConnectProfile): BlueZ looks the service up in the
// device's service records, connects to the RFCOMM channel it finds there and hands the
// connected socket over (Profile1.NewConnection). Only BlueZ itself may hand one over.
class BluezProfile {
public:
    struct Outcome {
        int fd = -1;             // the connected socket (the caller owns it), or -1
        bool timedOut = false;   // BlueZ did not answer within the time given
        bool cancelled = false;  // the caller gave up first
        std::string errorName;   // the D-Bus error BlueZ answered with, if any
        std::string message;     // its message, or what went wrong on this side
    };

    // Registers a client profile for the service class `uuid` on `bus`; null with `error` set
    // when BlueZ refuses or does not answer within `timeoutMs`.
    static std::unique_ptr<BluezProfile> Register(SdBusPtr bus, const std::string& uuid,
                                                  int timeoutMs, std::string& error);
    // Unregisters the profile and closes the bus connection.
    ~BluezProfile();
    BluezProfile(const BluezProfile&) = delete;
    BluezProfile& operator=(const BluezProfile&) = delete;

    // Asks the device object `devicePath` to connect the profile and serves BlueZ's calls until
    // it answers, `timeoutMs` has passed or a stop is requested on `cancel`. A connect given up
    // drops its call; a socket BlueZ hands over later is refused or closed with the profile.
    Outcome Connect(const std::string& devicePath, int timeoutMs, std::stop_token cancel);

private:
    BluezProfile(SdBusPtr bus, std::string uuid);

    static const sd_bus_vtable kVtable[];
    static int OnNewConnection(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnAcknowledge(sd_bus_message* call, void* self, sd_bus_error* error);
    static int OnConnectReply(sd_bus_message* reply, void* self, sd_bus_error* error);

    SdBusPtr bus_;
    std::string uuid_;
    SdBusSlotPtr object_;
    bool registered_ = false;
    std::string bluez_;  // BlueZ's unique name on the bus
    std::string devicePath_;
    bool answered_ = false;
    Outcome outcome_;
};
