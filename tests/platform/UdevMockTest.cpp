/*
 * Builds trees of mocked USB, HID and tty devices with umockdev and checks what LinuxBus makes of
 * them: the devices it lists for an interface class, the ids, paths and texts it gives them, and
 * how it reports plugging and unplugging. The fixture owns the testbed, and its helpers add
 * devices from the USB device downwards, because the syspath that one call returns is the parent
 * of the next. Enumeration is checked against the tree as it stands, while the hot-plug test also
 * announces its changes with Uevent() and counts the callbacks that reach a subscriber.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <umockdev.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "USB/transport/HidConnection.h"
#include "platform/LinuxBus.h"

// Enumeration and hot-plug of the Linux bus on devices mocked by umockdev. These tests need the
// umockdev preload library (ctest runs them under umockdev-wrapper) and skip without it.

namespace {

class UdevMockTest : public ::testing::Test {
protected:
    // The testbed is created before the skip check because gtest calls TearDown() even when
    // SetUp() skips the test, and g_object_unref() needs a real object there.
    void SetUp() override
    {
        testbed_ = umockdev_testbed_new();
        if (!umockdev_in_mock_environment()) {
            GTEST_SKIP() << "the umockdev preload is not active: run under umockdev-wrapper "
                            "(ctest does)";
        }
    }
    // Dropping the fixture's reference takes the mocked tree down, so devices of one test do not
    // show up in the next.
    void TearDown() override { g_object_unref(testbed_); }

    // A USB device in port `name` (such as "1-2") with an interface of class `interfaceClass`.
    std::string AddUsbDevice(const char* name, const char* vendor, const char* product,
                             const char* productName, const char* interfaceClass = "ff")
    {
        // The arguments after the parent form two lists, each ended by a nullptr: sysfs attributes
        // first, then udev properties. DEVNAME uses just the third character of the port name, so
        // "1-2" gives /dev/bus/usb/001/020 and a name needs at least three characters. The release
        // number is fixed at 0100, which is why the expected hardware ids end in REV_0100.
        const std::string device = Take(umockdev_testbed_add_device(
            testbed_, "usb", name, nullptr, "idVendor", vendor, "idProduct", product, "bcdDevice",
            "0100", "product", productName, nullptr, "DEVTYPE", "usb_device", "DEVNAME",
            (std::string("/dev/bus/usb/001/0") + name[2] + "0").c_str(), nullptr));
        // The interface is a child device of its own, named "1-2:1.0" for port "1-2", and it
        // carries the interface class. Its returned path is freed and dropped here, since
        // Interface() can rebuild it from the device path.
        Take(umockdev_testbed_add_device(testbed_, "usb", (std::string(name) + ":1.0").c_str(),
                                         device.c_str(), "bInterfaceClass", interfaceClass, nullptr,
                                         "DEVTYPE", "usb_interface", nullptr));
        return device;
    }
    // Gives the path of the interface that AddUsbDevice() created: a device path ending in "/1-3"
    // becomes ".../1-3/1-3:1.0". `name` must be the port name the device was added with, or the
    // path points to nothing.
    std::string Interface(const std::string& device, const char* name)
    {
        return device + "/" + name + ":1.0";
    }
    // A hidraw node below a USB device's interface.
    std::string AddHidraw(const std::string& device, const char* name, const char* hidId,
                          const char* hidraw)
    {
        // HID_ID is cut out of `hidId` by position, so that must have the form
        // "0003:12BF:0112.0001": four characters from 5 are the vendor, four from 10 the product.
        // Padded to eight digits they give "0003:000012BF:00000112". The bus field is fixed at
        // 0003 whatever `hidId` starts with.
        const std::string hid = Take(umockdev_testbed_add_device(
            testbed_, "hid", hidId, Interface(device, name).c_str(), nullptr, "HID_ID",
            (std::string("0003:0000") + std::string(hidId).substr(5, 4) + ":0000" +
             std::string(hidId).substr(10, 4))
                .c_str(),
            "HID_NAME", "Mock HID", nullptr));
        // The hidraw node is a child of the HID device, which gives the chain USB device,
        // interface, HID device, hidraw. Its DEVNAME is the path the tests expect back as
        // devicePath.
        return Take(umockdev_testbed_add_device(testbed_, "hidraw", hidraw, hid.c_str(), nullptr,
                                                "DEVNAME", (std::string("/dev/") + hidraw).c_str(),
                                                nullptr));
    }
    // A null `parent` makes a tty without a USB device above it, as for the serial port ttyS0
    // below.
    std::string AddTty(const char* parent, const char* tty)
    {
        return Take(umockdev_testbed_add_device(testbed_, "tty", tty, parent, nullptr, "DEVNAME",
                                                (std::string("/dev/") + tty).c_str(), nullptr));
    }
    void Uevent(const std::string& syspath, const char* action)
    {
        umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
    }

    // Keeps the order of the list, so a comparison with a PathList checks the order of enumeration
    // as well as its content.
    static std::vector<std::string> Paths(const std::vector<DeviceInfo>& devices)
    {
        std::vector<std::string> paths;
        for (const DeviceInfo& device : devices) {
            paths.push_back(device.devicePath);
        }
        return paths;
    }

    UMockdevTestbed* testbed_ = nullptr;

private:
    // Copies a string that umockdev allocated and frees the original, so callers own nothing. A
    // null result becomes an empty path.
    static std::string Take(gchar* text)
    {
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
};

using PathList = std::vector<std::string>;

TEST_F(UdevMockTest, NoUsbBusAtAllGivesEmptyListsAndNoFailure)
{
    // The testbed is still empty here, so the lookups below must cope with a system that has no
    // USB devices at all.
    LinuxBus bus;
    for (InterfaceClass cls :
         {InterfaceClass::Hid, InterfaceClass::ArmPipe, InterfaceClass::MchpPipe,
          InterfaceClass::ComPort, InterfaceClass::WinUsbTB5201, InterfaceClass::WinUsbTB5202,
          InterfaceClass::WinUsbTB5203, InterfaceClass::WinUsbTB5204, InterfaceClass::WinUsbTB5205,
          InterfaceClass::WinUsbTB5206, InterfaceClass::WinUsbKX210v9,
          InterfaceClass::WinUsbKX330}) {
        EXPECT_TRUE(bus.EnumerateInterfaces(cls).empty()) << InterfaceClassGuid(cls);
    }
    EXPECT_EQ(bus.OpenUsbDevice("1-2").status, OpenStatus::NotFound);
    EXPECT_EQ(bus.OpenHid("/dev/hidraw7").status, OpenStatus::NotFound);
    // A device that has gone is no permission problem, so the text about access must stay empty
    // for it.
    DeviceInfo unplugged;
    unplugged.devicePath = "1-2";
    EXPECT_EQ(bus.AccessProblem(unplugged), "");
    EXPECT_FALSE(bus.PollDeviceChanges());
}

TEST_F(UdevMockTest, ListsEachBoardUnderItsClassWithSynthesisedIds)
{
    // The interface class tells the boards apart along with the product id: "ff" is
    // vendor-specific, "03" HID and "02" communications, the last with a tty below its interface.
    AddUsbDevice("1-1", "12bf", "00c0", "TIKO 28P");
    AddUsbDevice("1-2", "12bf", "0023", "TB5201");
    const std::string hidBoard = AddUsbDevice("1-3", "12bf", "0112", "ARM HID loader", "03");
    AddHidraw(hidBoard, "1-3", "0003:12BF:0112.0001", "hidraw0");
    const std::string adapter = AddUsbDevice("1-4", "12bf", "002d", "Tilecores", "02");
    AddTty(Interface(adapter, "1-4").c_str(), "ttyACM0");
    AddUsbDevice("1-5", "12bf", "0300", "ARM loader");
    AddUsbDevice("1-6", "12bf", "00d0", "TIKO 40P");
    // Devices of other makers, and a tty that is no USB adapter.
    const std::string mouse = AddUsbDevice("2-1", "046d", "c077", "Mouse", "03");
    AddHidraw(mouse, "2-1", "0003:046D:C077.0002", "hidraw1");
    const std::string other = AddUsbDevice("2-2", "0403", "6001", "FT232R", "ff");
    AddTty(Interface(other, "2-2").c_str(), "ttyUSB0");
    // Has the product id of the board in port 1-1 but another vendor, so it would turn up among
    // the pipes if the product id alone were compared.
    AddUsbDevice("2-3", "04d8", "00c0", "Not ours");
    AddTty(nullptr, "ttyS0");

    LinuxBus bus;
    const auto pipes = bus.EnumerateInterfaces(InterfaceClass::MchpPipe);
    EXPECT_EQ(Paths(pipes), (PathList{"1-1", "1-6"}));
    // Stops the test before the element accesses below would read from an empty vector.
    ASSERT_FALSE(pipes.empty());
    EXPECT_EQ(pipes[0].description, "TIKO 28P");
    EXPECT_EQ(pipes[0].hardwareId, "USB\\VID_12BF&PID_00C0&REV_0100");
    EXPECT_EQ(pipes[0].portName, "");
    EXPECT_EQ(pipes[0].kind, -1);

    const auto tb5201 = bus.EnumerateInterfaces(InterfaceClass::WinUsbTB5201);
    ASSERT_EQ(Paths(tb5201), (PathList{"1-2"}));
    EXPECT_EQ(tb5201[0].hardwareId, "USB\\VID_12BF&PID_0023&REV_0100");
    EXPECT_TRUE(bus.EnumerateInterfaces(InterfaceClass::WinUsbTB5202).empty());

    const auto hid = bus.EnumerateInterfaces(InterfaceClass::Hid);
    ASSERT_EQ(Paths(hid), (PathList{"/dev/hidraw0"}));
    // The release number is not part of HID_ID, so REV_0100 has to come from the USB device above
    // the node. The description is that device's product text too, not the HID_NAME "Mock HID".
    EXPECT_EQ(hid[0].hardwareId, "HID\\VID_12BF&PID_0112&REV_0100");
    EXPECT_EQ(hid[0].description, "ARM HID loader");

    const auto com = bus.EnumerateInterfaces(InterfaceClass::ComPort);
    ASSERT_EQ(Paths(com), (PathList{"/dev/ttyACM0"}));
    EXPECT_EQ(com[0].portName, "/dev/ttyACM0");
    EXPECT_EQ(com[0].hardwareId, "USB\\VID_12BF&PID_002D&REV_0100");
    EXPECT_EQ(com[0].description, "Tilecores");

    // Without a configured id the ARM loader is the vendor-specific device nobody else claims.
    EXPECT_EQ(Paths(bus.EnumerateInterfaces(InterfaceClass::ArmPipe)), (PathList{"1-5"}));
    // With a configured product id the choice no longer falls on the unclaimed device: 0x0023
    // selects port 1-2, and port 1-5 drops out of the list.
    LinuxBusOptions configured;
    configured.armProductId = 0x0023;
    EXPECT_EQ(Paths(LinuxBus(configured).EnumerateInterfaces(InterfaceClass::ArmPipe)),
              (PathList{"1-2"}));

    // The drivers' HID lookup finds the board on this bus.
    auto shared = std::make_shared<LinuxBus>();
    // FindHidDevices() takes no bus argument and uses the installed one. The previous bus is put
    // back before the result is checked, so later tests do not run on this one.
    auto previous = InstallDeviceBus(shared);
    const auto found = FindHidDevices(0x12BF, 0x0112);
    InstallDeviceBus(previous);
    EXPECT_EQ(Paths(found), (PathList{"/dev/hidraw0"}));
}

TEST_F(UdevMockTest, HotPlugBurstsBecomeOneDeviceChange)
{
    LinuxBus bus;  // the default coalescing time, 300 ms
    int changes = 0;
    const auto subscription = bus.SubscribeDeviceChanges([&] { ++changes; });
    ASSERT_GE(bus.DeviceChangeFd(), 0);
    // No event has been sent yet, so a short wait must run out without reporting a change.
    EXPECT_FALSE(bus.WaitForDeviceChange(20));

    // Plugging a HID board in announces the device, its hidraw node and the driver binding.
    const std::string board = AddUsbDevice("1-3", "12bf", "00e8", "Proto Board", "03");
    const std::string node = AddHidraw(board, "1-3", "0003:12BF:00E8.0003", "hidraw2");
    // A window toolkit handles each event as the descriptor wakes it; the change is due only
    // once the burst has been quiet for the coalescing time.
    pollfd watch{bus.DeviceChangeFd(), POLLIN, 0};
    // The three events follow each other with pauses of 10 ms, far below the 300 ms of quiet, so
    // PollDeviceChanges() must return false after each of them and the callback must not run yet.
    const std::pair<std::string, const char*> burst[] = {
        {board, "add"}, {node, "add"}, {board, "bind"}};
    for (const auto& [syspath, action] : burst) {
        Uevent(syspath, action);
        EXPECT_EQ(poll(&watch, 1, 2000), 1) << "the change descriptor must wake a toolkit";
        EXPECT_FALSE(bus.PollDeviceChanges());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(changes, 0);
    // The 5000 ms are an upper limit for slow machines; the wait can end as soon as the burst has
    // been quiet long enough.
    EXPECT_TRUE(bus.WaitForDeviceChange(5000));
    EXPECT_EQ(changes, 1);
    // The burst is used up by the one report, so another wait without new events must not call the
    // subscriber again.
    EXPECT_FALSE(bus.WaitForDeviceChange(100));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Paths(bus.EnumerateInterfaces(InterfaceClass::Hid)), (PathList{"/dev/hidraw2"}));

    // The events announce the removal, the node before its board. Taking the board out of the
    // testbed then removes its child devices too, which is what makes the last enumeration come
    // back empty.
    Uevent(node, "remove");
    Uevent(board, "remove");
    umockdev_testbed_remove_device(testbed_, board.c_str());
    EXPECT_TRUE(bus.WaitForDeviceChange(5000));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(bus.EnumerateInterfaces(InterfaceClass::Hid).empty());
}

}  // namespace
