#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The USB descriptors of a fake board: full speed, one configuration. A pipe board has one
// vendor-specific interface with bulk endpoints 0x01 and its IN endpoint (0x81 or 0x82); a HID
// board one HID interface with interrupt endpoints 0x81 and 0x01 and 64-byte reports without
// report id. A composite pipe board adds a HID interface (endpoints 0x83/0x03) behind its pipe
// interface, as boards with a second function do.
class UsbDescriptorSet {
public:
    struct Identity {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::string product;
    };

    static UsbDescriptorSet PipeBoard(const Identity& identity, std::uint8_t inEndpoint,
                                      bool composite);
    static UsbDescriptorSet HidBoard(const Identity& identity);

    // The HID report descriptor: vendor page, 64-byte input and output reports, no report id.
    static const std::vector<std::uint8_t>& HidReportDescriptor();

    // The answer to GET_DESCRIPTOR (type, index); nothing when there is no such descriptor.
    std::optional<std::vector<std::uint8_t>> Get(std::uint8_t type, std::uint8_t index) const;
    // The interface number of the HID interface, if any.
    std::optional<std::uint8_t> HidInterface() const { return hidInterface_; }

private:
    explicit UsbDescriptorSet(const Identity& identity) : identity_(identity) {}
    void AddInterface(std::uint8_t interfaceClass,
                      const std::vector<std::pair<std::uint8_t, std::uint8_t>>& endpoints);

    Identity identity_;
    std::vector<std::uint8_t> interfaces_;  // interface, HID and endpoint descriptors
    std::uint8_t interfaceCount_ = 0;
    std::optional<std::uint8_t> hidInterface_;
};
