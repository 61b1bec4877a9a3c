/*
 * Checks how UsbIdentity turns the text that Linux gives for a device into a Windows-style
 * hardware id. One table feeds separate sysfs attributes to FromSysfs(), the other a combined
 * HID_ID property to FromHidId(), and both go through HardwareId() with the matching prefix. A bad
 * vendor or product must give no identity, while a missing or unreadable release number just
 * becomes 0000.
 */
#include <gtest/gtest.h>

#include "USB/framework/HardwareId.h"
#include "platform/UsbIdentity.h"

namespace {

// One row for either test. The HID test puts the whole HID_ID text in `idVendor` and leaves
// `idProduct` null.
struct SysfsCase {
    const char* idVendor;
    const char* idProduct;
    const char* bcdDevice;
    const char* hardwareId;  // null: not a usable identity
};

TEST(UsbIdentityTest, HardwareIdFromSysfsAttributes)
{
    // Digits come out in upper case and padded to four, so "2d" becomes 002D. The padding matters
    // because the ids are read back at fixed positions.
    const SysfsCase cases[] = {
        {"12bf", "00c0", "0100", "USB\\VID_12BF&PID_00C0&REV_0100"},
        {"12BF", "0021", "0910", "USB\\VID_12BF&PID_0021&REV_0910"},
        {"12bf", "2d", nullptr, "USB\\VID_12BF&PID_002D&REV_0000"},  // no release number
        {"12bf", "00b0", "zz", "USB\\VID_12BF&PID_00B0&REV_0000"},   // unreadable release
        {"04d8", "000a", "0100", "USB\\VID_04D8&PID_000A&REV_0100"},
        {nullptr, "00c0", "0100", nullptr},
        {"12bf", nullptr, "0100", nullptr},
        {"", "00c0", "0100", nullptr},
        {"12bf", "00c00", "0100", nullptr},  // five digits
        {"12bg", "00c0", "0100", nullptr},
    };
    for (const SysfsCase& c : cases) {
        const auto identity = UsbIdentity::FromSysfs(c.idVendor, c.idProduct, c.bcdDevice);
        // A std::string must not be built from a null pointer, so null attributes get a printable
        // label.
        const std::string label = std::string(c.idVendor ? c.idVendor : "(none)") + "/" +
                                  (c.idProduct ? c.idProduct : "(none)");
        if (!c.hardwareId) {
            EXPECT_FALSE(identity.has_value()) << label;
            continue;
        }
        ASSERT_TRUE(identity.has_value()) << label;
        const std::string id = identity->HardwareId("USB");
        EXPECT_EQ(id, c.hardwareId) << label;
        // The drivers read the ids back at offsets 8 and 17.
        EXPECT_EQ(HardwareIdVendor(id), identity->vendorId) << label;
        EXPECT_EQ(HardwareIdProduct(id), identity->productId) << label;
    }
}

TEST(UsbIdentityTest, HardwareIdFromHidProperty)
{
    // HID_ID has eight-digit fields, but an id has 16 bits: 000012BF gives 12BF, while 000112BF
    // must be refused and not cut down to the same 12BF. The bus field has to be readable, yet it
    // does not change the result's prefix: 0005 gives "HID" as 0003 does.
    const SysfsCase cases[] = {
        // HID_ID, (unused), parent's bcdDevice, expected
        {"0003:000012BF:00000112", nullptr, "0100", "HID\\VID_12BF&PID_0112&REV_0100"},
        {"0003:000012bf:000000E8", nullptr, nullptr, "HID\\VID_12BF&PID_00E8&REV_0000"},
        {"0005:000012BF:000000A1", nullptr, "0002", "HID\\VID_12BF&PID_00A1&REV_0002"},
        {"0003:000012BF", nullptr, "0100", nullptr},           // no product field
        {"000012BF:00000112", nullptr, "0100", nullptr},       // no bus field
        {"0003:000112BF:00000112", nullptr, "0100", nullptr},  // vendor beyond 16 bits
        {"0003::00000112", nullptr, "0100", nullptr},
        {"xx:000012BF:00000112", nullptr, "0100", nullptr},
        {nullptr, nullptr, "0100", nullptr},
    };
    for (const SysfsCase& c : cases) {
        const auto identity = UsbIdentity::FromHidId(c.idVendor, c.bcdDevice);
        const std::string label = c.idVendor ? c.idVendor : "(none)";
        if (!c.hardwareId) {
            EXPECT_FALSE(identity.has_value()) << label;
            continue;
        }
        ASSERT_TRUE(identity.has_value()) << label;
        EXPECT_EQ(identity->HardwareId("HID"), c.hardwareId) << label;
    }
}

}  // namespace
