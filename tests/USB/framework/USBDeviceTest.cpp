/*
 * Checks the defaults of a freshly created driver, the Bluetooth calls that a driver may leave to
 * its base, and the value semantics of the device information. The test driver supplies just
 * enough to create an instance.
 */
#include <gtest/gtest.h>

#include "USB/TestDriver.h"

namespace {

TEST(USBDeviceTest, FreshDriverHasTheBaseDefaults)
{
    TestDriver<0x0FFF, -1> prototype;
    auto driver = prototype.CreateInstance();
    EXPECT_EQ(driver->GetBoardType(), -1);
    EXPECT_EQ(driver->Info().chipId, -1);
    EXPECT_EQ(driver->Info().analogueValue, 0.0);
    EXPECT_TRUE(driver->Info().devicePath.empty());
    EXPECT_TRUE(driver->GetDeviceIDString().empty());
    // The board type is read from the device information on each call, so changing the kind there
    // changes the answer at once.
    driver->Info().kind = 12;
    EXPECT_EQ(driver->GetBoardType(), 12);
}

TEST(USBDeviceTest, BluetoothOperationsOfTheBaseDoNothing)
{
    TestDriver<0x0FFF, 5> driver;
    driver.SetBluetoothName("robot");
    driver.SetBluetoothKey("1234");
    EXPECT_EQ(driver.GetBluetoothName(), "");
    EXPECT_EQ(driver.GetBluetoothKey(), "");
}

TEST(DeviceInfoTest, CopiesAreIndependentValues)
{
    DeviceInfo a;
    a.devicePath = "sim/test/1";
    a.kind = 4;
    DeviceInfo b = a;
    b.devicePath += "x";
    b.kind = 5;
    EXPECT_EQ(a.devicePath, "sim/test/1");
    EXPECT_EQ(a.kind, 4);
}

}  // namespace
