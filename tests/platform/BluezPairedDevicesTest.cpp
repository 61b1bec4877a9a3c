/*
 * Runs BluezPairedDevices against a mock BlueZ and against a bus address that leads nowhere. The
 * first test adds radios and devices to the mock in steps and reads the list before and after. The
 * second checks the error path and the address parser, which need no mock, so neither test depends
 * on the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BluezPairedDevices.h"
#include "platform/MockBluez.h"

namespace {

TEST(BluezPairedDevicesTest, ListsThePairedDevicesOfEveryRadio)
{
    MockBluez bluez;
    ASSERT_FALSE(bluez.Address().empty()) << "dbus-daemon did not start";
    BluezPairedDevices devices(bluez.Address());
    EXPECT_TRUE(devices.List().empty()) << devices.LastError();

    ASSERT_TRUE(bluez.Mock("AddAdapter", "hci0 radio0"));
    ASSERT_TRUE(bluez.Mock("AddAdapter", "hci1 radio1"));
    ASSERT_TRUE(bluez.Mock("AddDevice", "hci0 00:12:6F:3A:15:00 PV01500"));
    ASSERT_TRUE(bluez.Mock("AddDevice", "hci0 AA:BB:CC:DD:EE:01 Headset"));  // not paired
    ASSERT_TRUE(bluez.Mock("AddDevice", "hci1 00:12:6F:3A:15:01 Robo1"));
    ASSERT_TRUE(bluez.Mock("PairDevice", "hci0 00:12:6F:3A:15:00 0"));
    ASSERT_TRUE(bluez.Mock("PairDevice", "hci1 00:12:6F:3A:15:01 0"));

    const std::vector<PairedDevice> paired = devices.List();
    // Fatal, since the lines below index two entries.
    ASSERT_EQ(paired.size(), 2u) << devices.LastError();
    EXPECT_EQ(paired[0].name, "PV01500");
    // The first byte of the written address is the highest of the number.
    EXPECT_EQ(paired[0].address, 0x00126F3A1500u);
    EXPECT_EQ(paired[1].name, "Robo1");
    EXPECT_EQ(paired[1].address, 0x00126F3A1501u);

    // The object of a paired device, found by its address; none for a device not paired.
    EXPECT_EQ(devices.ObjectPath(0x00126F3A1501), "/org/bluez/hci1/dev_00_12_6F_3A_15_01");
    EXPECT_EQ(devices.ObjectPath(0xAABBCCDDEE01), "");
    // Finding no such device is an answer, not an error.
    EXPECT_EQ(devices.LastError(), "");
}

TEST(BluezPairedDevicesTest, NoBlueZGivesAnEmptyListAndAReason)
{
    BluezPairedDevices missing("unix:path=/nonexistent/bus");
    EXPECT_TRUE(missing.List().empty());
    EXPECT_FALSE(missing.LastError().empty());
    EXPECT_EQ(BluezPairedDevices::ParseAddress("00:12:6f:3A:15:00"), 0x00126F3A1500u);
    // One byte short, the wrong separator, a digit that is not hexadecimal.
    for (const std::string bad : {"00:12:6F:3A:15", "00-12-6F-3A-15-00", "00:12:6F:3A:15:0G"}) {
        EXPECT_FALSE(BluezPairedDevices::ParseAddress(bad)) << bad;
    }
}

}  // namespace
