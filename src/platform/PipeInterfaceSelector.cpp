/*
 * Scans the interfaces in descriptor order and returns the first that qualifies, together with its
 * usable endpoints.
 */
#include "platform/PipeInterfaceSelector.h"

#include <libusb.h>

#include <algorithm>

std::optional<PipeInterface> PipeInterfaceSelector::Select(const libusb_config_descriptor& config)
{
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        if (config.interface[i].num_altsetting < 1) {
            continue;
        }
        // Only the first listed alternate setting is examined.
        const libusb_interface_descriptor& setting = config.interface[i].altsetting[0];
        if (setting.bInterfaceClass != kVendorSpecificClass) {
            continue;
        }
        PipeInterface chosen;
        chosen.number = setting.bInterfaceNumber;
        bool bulk = false;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& descriptor = setting.endpoint[e];
            const auto type = static_cast<std::uint8_t>(descriptor.bmAttributes & 0x03);
            if (type == LIBUSB_TRANSFER_TYPE_BULK || type == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
                // Bits 0 to 10 hold the packet size: 0x1400 gives 0x400, which is 1024. The floor
                // of 1 keeps maxPacket from being zero.
                chosen.endpoints.push_back(
                    {descriptor.bEndpointAddress, type,
                     std::max<std::uint16_t>(descriptor.wMaxPacketSize & 0x07FF, 1)});
                bulk = bulk || type == LIBUSB_TRANSFER_TYPE_BULK;
            }
        }
        // An interface with interrupt endpoints alone is dropped, and the search goes on with a
        // fresh list.
        if (bulk) {
            return chosen;
        }
    }
    return std::nullopt;
}
