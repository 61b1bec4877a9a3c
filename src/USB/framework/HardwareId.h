#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Hardware ids in the shape drivers test: "USB\VID_12BF&PID_00C0&REV_0100" or
// "HID\VID_12BF&PID_0112&REV_0100"; the vendor id text starts at offset 8, the product id at 17.
std::string FormatHardwareId(const std::string& bus, std::uint16_t vendorId,
                             std::uint16_t productId, std::uint16_t revision = 0x0100);

// The four characters at `offset` (8 vendor, 17 product); empty when the id is too short.
std::string HardwareIdField(const std::string& hardwareId, std::size_t offset);

// The vendor or product id read as hexadecimal from those four characters.
std::optional<std::uint16_t> HardwareIdVendor(const std::string& hardwareId);
std::optional<std::uint16_t> HardwareIdProduct(const std::string& hardwareId);

// True when `a` and `b` are equal ignoring ASCII case.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
