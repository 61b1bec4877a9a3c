#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/BluezPairedDevices.h"

namespace {

// A private D-Bus bus with python-dbusmock's BlueZ template on it, for the life of the object.
class MockBluez {
public:
    MockBluez()
    {
        FILE* daemon = popen(
            "exec dbus-daemon --session --nofork --print-address=1 "
            "--print-pid=1 2>/dev/null",
            "r");
        char line[512] = {};
        if (!daemon || !std::fgets(line, sizeof line, daemon)) {
            return;
        }
        address_ = line;
        address_.erase(address_.find_last_not_of("\n") + 1);
        if (std::fgets(line, sizeof line, daemon)) {
            daemonPid_ = std::stoi(line);
        }
        daemon_ = daemon;
        mockPid_ = fork();
        if (mockPid_ == 0) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
            execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template",
                  "bluez5", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once the template answers.
        for (int i = 0;
             i < 100 && !Call("org.freedesktop.DBus.ObjectManager.GetManagedObjects", "/", "");
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~MockBluez()
    {
        if (mockPid_ > 0) {
            kill(mockPid_, SIGTERM);
            waitpid(mockPid_, nullptr, 0);
        }
        if (daemonPid_ > 0) {
            kill(daemonPid_, SIGTERM);
        }
        if (daemon_) {
            pclose(daemon_);
        }
    }
    MockBluez(const MockBluez&) = delete;
    MockBluez& operator=(const MockBluez&) = delete;

    const std::string& Address() const { return address_; }

    // One method call on org.bluez; false when it fails.
    bool Call(const std::string& method, const std::string& path, const std::string& arguments)
    {
        const std::string command = "gdbus call --address '" + address_ +
                                    "' --dest org.bluez --object-path " + path + " --method " +
                                    method + " " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    bool Mock(const std::string& method, const std::string& arguments)
    {
        return Call("org.bluez.Mock." + method, "/org/bluez", arguments);
    }

private:
    std::string address_;
    FILE* daemon_ = nullptr;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
};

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
    ASSERT_EQ(paired.size(), 2u) << devices.LastError();
    EXPECT_EQ(paired[0].name, "PV01500");
    EXPECT_EQ(paired[0].address, 0x00126F3A1500u);
    EXPECT_EQ(paired[1].name, "Robo1");
    EXPECT_EQ(paired[1].address, 0x00126F3A1501u);
}

TEST(BluezPairedDevicesTest, NoBlueZGivesAnEmptyListAndAReason)
{
    BluezPairedDevices missing("unix:path=/nonexistent/bus");
    EXPECT_TRUE(missing.List().empty());
    EXPECT_FALSE(missing.LastError().empty());
    EXPECT_EQ(BluezPairedDevices::ParseAddress("00:12:6f:3A:15:00"), 0x00126F3A1500u);
    for (const std::string bad : {"00:12:6F:3A:15", "00-12-6F-3A-15-00", "00:12:6F:3A:15:0G"}) {
        EXPECT_FALSE(BluezPairedDevices::ParseAddress(bad)) << bad;
    }
}

}  // namespace
