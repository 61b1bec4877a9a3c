/*
 * Parses the identity texts of sysfs and udev into 16-bit numbers and formats them as a hardware
 * id. Both factories go through ParseHex, which refuses a whole field rather than reading part of
 * it; they differ in the field width they allow. A bad vendor or product id voids the identity,
 * while a bad revision only becomes 0.
 */
#include "platform/UsbIdentity.h"

#include <string_view>

#include "Files/HexText.h"
#include "USB/framework/HardwareId.h"

namespace {

// A hexadecimal number of 1 to `maxDigits` digits that fits 16 bits, and nothing else.
std::optional<std::uint16_t> ParseHex(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (char c : text) {
        const int digit = HexText::DigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // One range test after the loop is enough, as at most eight digits are let in and 32 bits hold
    // them. "000012BF" passes as 0x12BF, but "00012BF0" is too large.
    if (value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Malformed text counts as 0 just like a missing attribute.
std::uint16_t Revision(const char* bcdDevice)
{
    return bcdDevice ? ParseHex(bcdDevice, 4).value_or(0) : 0;
}

}  // namespace

std::optional<UsbIdentity> UsbIdentity::FromSysfs(const char* idVendor, const char* idProduct,
                                                  const char* bcdDevice)
{
    if (!idVendor || !idProduct) {
        return std::nullopt;
    }
    const auto vendor = ParseId(idVendor);
    const auto product = ParseId(idProduct);
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbIdentity{*vendor, *product, Revision(bcdDevice)};
}

std::optional<UsbIdentity> UsbIdentity::FromHidId(const char* hidId, const char* bcdDevice)
{
    if (!hidId) {
        return std::nullopt;
    }
    // Three colon-separated hexadecimal fields of up to eight digits each: bus, vendor, product.
    const std::string_view text(hidId);
    const auto first = text.find(':');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = text.find(':', first + 1);
    // The bus field has to be a valid number although its value is not kept.
    if (second == std::string_view::npos || !ParseHex(text.substr(0, first), 8)) {
        return std::nullopt;
    }
    // In "0003:000012BF:00000112" the colons are at 4 and 13, so the vendor is the 8 characters
    // from 5 and the product starts at 14. A further colon would land in the product text and make
    // it fail.
    const auto vendor = ParseHex(text.substr(first + 1, second - first - 1), 8);
    const auto product = ParseHex(text.substr(second + 1), 8);
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbIdentity{*vendor, *product, Revision(bcdDevice)};
}

std::optional<std::uint16_t> UsbIdentity::ParseId(const char* text)
{
    return text ? ParseHex(text, 4) : std::nullopt;
}

std::string UsbIdentity::HardwareId(const std::string& bus) const
{
    return FormatHardwareId(bus, vendorId, productId, revision);
}
