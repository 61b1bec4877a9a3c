#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Vendor id, product id and release number of a USB device as sysfs and udev report them, and
// the hardware id text that drivers test ("USB\VID_12BF&PID_00C0&REV_0100").
struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t revision = 0;

    // From the sysfs attributes idVendor, idProduct and bcdDevice ("12bf", "00c0", "0100").
    // A missing or unreadable vendor or product id gives nothing; a missing release number
    // counts as 0.
    static std::optional<UsbIdentity> FromSysfs(const char* idVendor, const char* idProduct,
                                                const char* bcdDevice);
    // From the HID_ID property of a HID device ("0003:000012BF:00000112": bus, vendor, product)
    // and the bcdDevice attribute of its USB parent (may be absent).
    static std::optional<UsbIdentity> FromHidId(const char* hidId, const char* bcdDevice);

    // A vendor or product id written as 1 to 4 hexadecimal digits ("12bf", "C0").
    static std::optional<std::uint16_t> ParseId(const char* text);

    // "USB\VID_vvvv&PID_pppp&REV_rrrr", or with "HID" as `bus` the HID form.
    std::string HardwareId(const std::string& bus) const;
};
