#include "platform/BluezPairedDevices.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <system_error>

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr std::uint64_t kCallTimeoutUs = 3'000'000;

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

std::string ErrorText(int result)
{
    return std::generic_category().message(-result);
}

// The system bus, or the bus at `address`; null with `error` set when it cannot be reached.
Bus Connect(const std::string& address, std::string& error)
{
    sd_bus* bus = nullptr;
    int result = 0;
    if (address.empty()) {
        result = sd_bus_open_system(&bus);
    } else if ((result = sd_bus_new(&bus)) >= 0) {
        if ((result = sd_bus_set_address(bus, address.c_str())) >= 0 &&
            (result = sd_bus_set_bus_client(bus, 1)) >= 0) {
            result = sd_bus_start(bus);
        }
    }
    Bus owned(bus);
    if (result < 0) {
        error = "no D-Bus system bus: " + ErrorText(result);
        return nullptr;
    }
    return owned;
}

// Reads the Device1 properties of one object (the message is inside its a{sv}); true when it is
// a paired device with an address.
bool ReadDevice(sd_bus_message* reply, PairedDevice& device)
{
    bool paired = false;
    bool addressed = false;
    std::string name;
    std::string alias;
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
    device.name = name.empty() ? alias : name;
    return paired && addressed;
}

}  // namespace

BluezPairedDevices::BluezPairedDevices(std::string busAddress) : busAddress_(std::move(busAddress))
{
}

std::optional<std::uint64_t> BluezPairedDevices::ParseAddress(const std::string& text)
{
    if (text.size() != 17) {
        return std::nullopt;
    }
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < 6; ++i) {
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
        address = (address << 8) | byte;
    }
    return address;
}

std::vector<PairedDevice> BluezPairedDevices::List()
{
    lastError_.clear();
    std::vector<PairedDevice> devices;
    const Bus bus = Connect(busAddress_, lastError_);
    if (!bus) {
        return devices;
    }
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answer = nullptr;
    const int result =
        sd_bus_call_method(bus.get(), kService, "/", "org.freedesktop.DBus.ObjectManager",
                           "GetManagedObjects", &error, &answer, "");
    const Message reply(answer);
    if (result < 0) {
        lastError_ = std::string("BlueZ does not answer: ") +
                     (error.message ? error.message : ErrorText(result).c_str());
        sd_bus_error_free(&error);
        return devices;
    }
    sd_bus_message* m = reply.get();
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}") < 0) {
        lastError_ = "BlueZ answered in an unknown form";
        return devices;
    }
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        sd_bus_message_read(m, "o", &path);
        sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
        while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}") > 0) {
            const char* interface = nullptr;
            sd_bus_message_read(m, "s", &interface);
            if (interface && std::strcmp(interface, kDeviceInterface) == 0 &&
                sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") > 0) {
                PairedDevice device;
                if (ReadDevice(m, device)) {
                    devices.push_back(std::move(device));
                }
                sd_bus_message_exit_container(m);
            } else {
                sd_bus_message_skip(m, "a{sv}");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
    }
    return devices;
}
