/*
 * Asks BlueZ for its whole object tree in one D-Bus call and walks the nested answer, keeping the
 * Device1 objects that are paired and have a readable address. List and ObjectPath both go through
 * ListObjects, so each call makes a fresh query and resets lastError_. No result is cached between
 * calls.
 */
#include "platform/BluezPairedDevices.h"

#include <cstring>

#include "platform/SdBusHandles.h"

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr std::uint64_t kCallTimeoutUs = 3'000'000;

// Reads the Device1 properties of one object (the message is inside its a{sv}); true when it is
// a paired device with an address.
bool ReadDevice(sd_bus_message* reply, PairedDevice& device)
{
    bool paired = false;
    bool addressed = false;
    std::string name;
    std::string alias;
    // Each pass must consume one whole key and value, as a container can be left only at its end.
    while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(reply, "s", &key) < 0) {
            return false;
        }
        const char* text = nullptr;
        int flag = 0;
        if (std::strcmp(key, "Paired") == 0 && sd_bus_message_read(reply, "v", "b", &flag) >= 0) {
            paired = flag != 0;
        } else if (std::strcmp(key, "Address") == 0 &&
                   sd_bus_message_read(reply, "v", "s", &text) >= 0) {
            const auto address = BluezPairedDevices::ParseAddress(text);
            addressed = address.has_value();
            // An unreadable address leaves 0 here, but addressed is then false and the device is
            // dropped.
            device.address = address.value_or(0);
        } else if (std::strcmp(key, "Name") == 0 &&
                   sd_bus_message_read(reply, "v", "s", &text) >= 0) {
            name = text;
        } else if (std::strcmp(key, "Alias") == 0 &&
                   sd_bus_message_read(reply, "v", "s", &text) >= 0) {
            alias = text;
        } else if (sd_bus_message_skip(reply, "v") < 0) {
            return false;
        }
        sd_bus_message_exit_container(reply);
    }
    // The alias stands in when there is no name or an empty one.
    device.name = name.empty() ? alias : name;
    return paired && addressed;
}

}  // namespace

BluezPairedDevices::BluezPairedDevices(std::string busAddress) : busAddress_(std::move(busAddress))
{
}

std::optional<std::uint64_t> BluezPairedDevices::ParseAddress(const std::string& text)
{
    // Six pairs of digits and five colons make 17 characters.
    if (text.size() != 17) {
        return std::nullopt;
    }
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        // Pair i starts at 3 * i with its colon just before: for i = 2 the colon is at 5 and the
        // digits are at 6 and 7.
        if (i > 0 && text[3 * i - 1] != ':') {
            return std::nullopt;
        }
        std::uint64_t byte = 0;
        for (std::size_t j = 0; j < 2; ++j) {
            const char c = text[3 * i + j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            byte = byte * 16 + static_cast<std::uint64_t>(digit);
        }
        // Earlier bytes move up, so "00:1A:..." gives 0x00, then 0x001A, and the first pair ends
        // in bits 40 to 47.
        address = (address << 8) | byte;
    }
    return address;
}

std::vector<PairedDevice> BluezPairedDevices::List()
{
    std::vector<PairedDevice> devices;
    for (Found& found : ListObjects()) {
        devices.push_back(std::move(found.device));
    }
    return devices;
}

std::string BluezPairedDevices::ObjectPath(std::uint64_t address)
{
    // Compares the numeric address, so letter case does not matter; the first match wins, even if
    // several radios list the same device.
    for (const Found& found : ListObjects()) {
        if (found.device.address == address) {
            return found.objectPath;
        }
    }
    return {};
}

std::vector<BluezPairedDevices::Found> BluezPairedDevices::ListObjects()
{
    // Cleared first, so an empty list with an empty lastError_ means that BlueZ answered and no
    // device was kept.
    lastError_.clear();
    std::vector<Found> devices;
    const SdBusPtr bus = OpenSdBus(busAddress_, lastError_);
    if (!bus) {
        return devices;
    }
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answer = nullptr;
    const int result =
        sd_bus_call_method(bus.get(), kService, "/", "org.freedesktop.DBus.ObjectManager",
                           "GetManagedObjects", &error, &answer, "");
    // Takes ownership before the result check, so the reply is released on each return below.
    const SdBusMessagePtr reply(answer);
    if (result < 0) {
        lastError_ = std::string("BlueZ does not answer: ") +
                     (error.message ? error.message : SdBusErrorText(result).c_str());
        sd_bus_error_free(&error);
        return devices;
    }
    sd_bus_message* m = reply.get();
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") < 0) {
        lastError_ = "BlueZ answered in an unknown form";
        return devices;
    }
    // Outer level: one entry per object, with its path and a map from interface name to
    // properties.
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        sd_bus_message_read(m, "o", &path);
        sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
        while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}") > 0) {
            const char* interface = nullptr;
            sd_bus_message_read(m, "s", &interface);
            // Only an array entered here is left again at the end of this branch; otherwise the
            // properties are skipped whole to reach the entry's end.
            if (interface && std::strcmp(interface, kDeviceInterface) == 0 &&
                sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") > 0) {
                Found found;
                if (ReadDevice(m, found.device)) {
                    found.objectPath = path ? path : "";
                    devices.push_back(std::move(found));
                }
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, "a{sv}");
            }
            sd_bus_message_exit_container(m);
        }
        // Leaves the interface map, then the object's entry, to be ready for the next object.
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
    }
    return devices;
}
