/*
 * Opens a D-Bus connection and turns sd-bus results into text.
 */
#include "platform/SdBusHandles.h"

#include <system_error>

SdBusPtr OpenSdBus(const std::string& address, std::string& error)
{
    sd_bus* bus = nullptr;
    int result = 0;
    if (address.empty()) {
        result = sd_bus_open_system(&bus);
    } else if ((result = sd_bus_new(&bus)) >= 0) {
        // Address and client mode have to be set before the bus is started.
        if ((result = sd_bus_set_address(bus, address.c_str())) >= 0 &&
            (result = sd_bus_set_bus_client(bus, 1)) >= 0) {
            result = sd_bus_start(bus);
        }
    }
    // Taken over before the check, so a failed setup releases the bus too.
    SdBusPtr owned(bus);
    if (result < 0) {
        error = "no D-Bus system bus: " + SdBusErrorText(result);
        return nullptr;
    }
    return owned;
}

std::string SdBusErrorText(int result)
{
    return std::generic_category().message(-result);
}
