/*
 * Checks the text form of hardware IDs, the fixed-offset reading of vendor and product from them,
 * and the lookup from interface class to GUID and product IDs. Formatting and parsing are tested
 * against each other, so a change to the layout of the string has to be made on both sides.
 */
#include <gtest/gtest.h>

#include "USB/framework/HardwareId.h"
#include "USB/framework/InterfaceClass.h"

namespace {

TEST(HardwareIdTest, SynthesisedIdsKeepVendorAtOffset8AndProductAt17)
{
    // Without a fourth argument the revision is 0100.
    const std::string usb = FormatHardwareId("USB", 0x12BF, 0x00C0);
    const std::string hid = FormatHardwareId("HID", 0x12BF, 0x0112, 0x0002);
    EXPECT_EQ(usb, "USB\\VID_12BF&PID_00C0&REV_0100");
    EXPECT_EQ(hid, "HID\\VID_12BF&PID_0112&REV_0002");
    for (const std::string& id : {usb, hid}) {
        EXPECT_EQ(HardwareIdField(id, 8), "12BF");
        EXPECT_EQ(HardwareIdVendor(id), 0x12BF);
    }
    EXPECT_EQ(HardwareIdProduct(usb), 0x00C0);
    // Lower-case digits parse too, and the revision part may be absent.
    EXPECT_EQ(HardwareIdProduct("USB\\VID_12bf&PID_00c0"), 0x00C0);
}

TEST(HardwareIdTest, ShortOrMalformedIdsGiveNothing)
{
    // The first three fail on the vendor: nothing there, three digits, a G that is not
    // hexadecimal. The last has a whole vendor and fails only on its two-digit product, hence the
    // combined condition.
    for (const char* id : {"", "USB\\VID_12B", "USB\\VID_12BG&PID_0020", "USB\\VID_12BF&PID_00"}) {
        EXPECT_FALSE(HardwareIdVendor(id) && HardwareIdProduct(id)) << id;
    }
    EXPECT_EQ(HardwareIdField("USB\\VID_12B", 8), "");
    EXPECT_TRUE(EqualsIgnoringCase("12bf", "12BF"));
    EXPECT_FALSE(EqualsIgnoringCase("12bf", "12BE"));
    EXPECT_FALSE(EqualsIgnoringCase("12bf", "12bf0"));
}

TEST(InterfaceClassTest, GuidsAndProductIdsOfTheMatchRules)
{
    EXPECT_EQ(InterfaceClassGuid(InterfaceClass::MchpPipe),
              "{5354FA28-6D14-4E35-A1F5-75BB54E6030F}");
    EXPECT_EQ(InterfaceClassGuid(InterfaceClass::WinUsbTB5204),
              "{58D07210-27C1-11DD-BD0B-0800200C9A29}");
    EXPECT_EQ(InterfaceClassGuid(InterfaceClass::WinUsbKX330),
              "{58D07210-27C1-11DD-BD0B-0800200C9A67}");
    EXPECT_EQ(InterfaceClassProductIds(InterfaceClass::MchpPipe).size(), 7u);
    const auto kx210 = InterfaceClassProductIds(InterfaceClass::WinUsbKX210v9);
    ASSERT_EQ(kx210.size(), 2u);
    EXPECT_EQ(kx210[1], 0x0052);
    EXPECT_TRUE(InterfaceClassProductIds(InterfaceClass::Hid).empty());
}

}  // namespace
