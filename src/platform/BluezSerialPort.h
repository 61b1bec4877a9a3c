#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "USB/framework/BusStatus.h"
#include "USB/framework/RfcommStream.h"

// The serial-port service (service class 0x1101) of a paired device, connected through BlueZ:
// BlueZ finds the service's RFCOMM channel in the service records the device lists and connects
// to it (BluezProfile). A device that lists no serial-port service cannot be spoken to, so no
// channel is guessed.
class BluezSerialPort {
public:
    static constexpr const char* kServiceClass = "00001101-0000-1000-8000-00805f9b34fb";

    // `busAddress` names a D-Bus bus to use instead of the system bus (tests).
    explicit BluezSerialPort(std::string busAddress = {});

    // Connects to the serial-port service of the paired device `address`; the whole connect,
    // finding the device included, takes at most about `timeoutMs`, and a stop requested on
    // `cancel` ends the wait for BlueZ at once. The result's detail says what went wrong
    // ("Cannot connect to <address>: <reason>").
    OpenResult<RfcommStream> Connect(std::uint64_t address, int timeoutMs,
                                     std::stop_token cancel = {});

private:
    std::string busAddress_;
};
