/*
 * Builds hardware id strings and reads the vendor and product numbers back out of them by fixed
 * position. The readers cut four characters with HardwareIdField and pass them to ParseHex4, so a
 * short id and a non-hex digit both end as an empty optional.
 */
#include "USB/framework/HardwareId.h"

#include <cstdio>

namespace {

std::optional<std::uint16_t> ParseHex4(const std::string& text)
{
    // A field cut from too short an id arrives here empty and is rejected, so it can't be read as
    // id 0.
    if (text.size() != 4) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit shifts the earlier ones up by four bits: "00C0" gives 0, 0, 12, then 192.
        // Four digits reach at most 0xFFFF, so the narrowing below loses nothing.
        value = value * 16 + digit;
    }
    return static_cast<std::uint16_t>(value);
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string FormatHardwareId(const std::string& bus, std::uint16_t vendorId,
                             std::uint16_t productId, std::uint16_t revision)
{
    char text[64];
    std::snprintf(text, sizeof text, "\\VID_%04X&PID_%04X&REV_%04X", vendorId, productId, revision);
    return bus + text;
}

std::string HardwareIdField(const std::string& hardwareId, std::size_t offset)
{
    if (hardwareId.size() < offset + 4) {
        return {};
    }
    return hardwareId.substr(offset, 4);
}

std::optional<std::uint16_t> HardwareIdVendor(const std::string& hardwareId)
{
    return ParseHex4(HardwareIdField(hardwareId, 8));
}

std::optional<std::uint16_t> HardwareIdProduct(const std::string& hardwareId)
{
    // Offset 17 holds only for a three-letter bus name: "USB\VID_" takes 8 characters, the vendor
    // 4 and "&PID_" 5.
    return ParseHex4(HardwareIdField(hardwareId, 17));
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}
