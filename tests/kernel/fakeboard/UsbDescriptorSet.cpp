/*
 * Builds the descriptor bytes a USB host asks for. The two factory functions append interface
 * blocks through AddInterface to one flat buffer, and Get later puts the configuration header in
 * front of that buffer or builds the other descriptors on request. Interface numbers follow the
 * order of the AddInterface calls. A HID interface leaves its number behind, which is what makes
 * Get offer the report descriptor.
 */
#include "UsbDescriptorSet.h"

namespace {

constexpr std::uint8_t kDevice = 1, kConfiguration = 2, kString = 3, kInterface = 4,
                       kEndpoint = 5, kHid = 0x21, kReport = 0x22;
constexpr std::uint8_t kBulk = 2, kInterrupt = 3;
constexpr std::uint8_t kHidClass = 3, kVendorClass = 0xFF;

void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    // USB sends the low byte first: 0x0100 becomes 00 01.
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

const std::vector<std::uint8_t>& UsbDescriptorSet::HidReportDescriptor()
{
    static const std::vector<std::uint8_t> descriptor = {
        0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
        0x09, 0x01,        // usage 1
        0xA1, 0x01,        // collection (application)
        0x15, 0x00,        //   logical minimum 0
        0x26, 0xFF, 0x00,  //   logical maximum 255
        0x75, 0x08,        //   report size 8
        0x95, 0x40,        //   report count 64
        0x09, 0x01,        //   usage 1
        0x81, 0x02,        //   input (data, variable, absolute)
        0x95, 0x40,        //   report count 64
        0x09, 0x01,        //   usage 1
        0x91, 0x02,        //   output (data, variable, absolute)
        0xC0,              // end collection
    };
    return descriptor;
}

void UsbDescriptorSet::AddInterface(
    std::uint8_t interfaceClass, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& endpoints)
{
    const std::uint8_t number = interfaceCount_++;
    // Length, type, number, alternate setting, endpoint count, class, subclass, protocol and
    // string index: nine bytes, as the first one says.
    interfaces_.insert(interfaces_.end(), {9, kInterface, number, 0,
                                           static_cast<std::uint8_t>(endpoints.size()),
                                           interfaceClass, 0, 0, 0});
    if (interfaceClass == kHidClass) {
        hidInterface_ = number;
        // The HID descriptor has to stand between its interface and the endpoints. Its last field,
        // the report descriptor's length (27 bytes here), brings it to the nine bytes announced.
        interfaces_.insert(interfaces_.end(), {9, kHid, 0x11, 0x01, 0, 1, kReport});
        Put16(interfaces_, static_cast<std::uint16_t>(HidReportDescriptor().size()));
    }
    for (const auto& [address, type] : endpoints) {
        interfaces_.insert(interfaces_.end(), {7, kEndpoint, address, type});
        Put16(interfaces_, 64);
        // The polling interval: 1 ms for interrupt endpoints at full speed, unused for bulk ones.
        interfaces_.push_back(type == kInterrupt ? 1 : 0);
    }
}

UsbDescriptorSet UsbDescriptorSet::PipeBoard(const Identity& identity, std::uint8_t inEndpoint,
                                             bool composite)
{
    UsbDescriptorSet set(identity);
    set.AddInterface(kVendorClass, {{0x01, kBulk}, {inEndpoint, kBulk}});
    if (composite) {
        set.AddInterface(kHidClass, {{0x83, kInterrupt}, {0x03, kInterrupt}});
    }
    return set;
}

UsbDescriptorSet UsbDescriptorSet::HidBoard(const Identity& identity)
{
    UsbDescriptorSet set(identity);
    set.AddInterface(kHidClass, {{0x81, kInterrupt}, {0x01, kInterrupt}});
    return set;
}

std::optional<std::vector<std::uint8_t>> UsbDescriptorSet::Get(std::uint8_t type,
                                                               std::uint8_t index) const
{
    std::vector<std::uint8_t> bytes;
    switch (type) {
        case kDevice:
            // USB 2.0, with class 0 so that the host takes the class from the interfaces, and
            // 64-byte packets on endpoint 0.
            bytes = {18, kDevice, 0x00, 0x02, 0, 0, 0, 64};
            Put16(bytes, identity_.vendorId);
            Put16(bytes, identity_.productId);
            Put16(bytes, 0x0100);
            bytes.insert(bytes.end(), {1, 2, 0, 1});
            return bytes;
        case kConfiguration:
            if (index != 0) {
                return std::nullopt;
            }
            bytes = {9, kConfiguration};
            // The total covers what follows the header too: 9 + (9 + 7 + 7) = 32 for a plain pipe
            // board, 9 + (9 + 9 + 7 + 7) = 41 for a HID board.
            Put16(bytes, static_cast<std::uint16_t>(9 + interfaces_.size()));
            bytes.insert(bytes.end(), {interfaceCount_, 1, 0, 0x80, 50});
            bytes.insert(bytes.end(), interfaces_.begin(), interfaces_.end());
            return bytes;
        case kString: {
            if (index == 0) {
                return std::vector<std::uint8_t>{4, kString, 0x09, 0x04};  // US English
            }
            const std::string text = index == 1 ? "Quennel" : index == 2 ? identity_.product : "";
            if (text.empty()) {
                return std::nullopt;
            }
            // Two header bytes and two for each character, so seven letters give 16.
            bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), kString};
            for (const char c : text) {
                // The cast keeps a char above 0x7F from being sign-extended into the high byte.
                Put16(bytes, static_cast<std::uint8_t>(c));
            }
            return bytes;
        }
        case kReport:
            if (!hidInterface_) {
                return std::nullopt;
            }
            return HidReportDescriptor();
        default:
            return std::nullopt;
    }
}
