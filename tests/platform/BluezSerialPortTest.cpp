/*
 * Drives BluezSerialPort::Connect against a mock BlueZ. The fixture sets up a radio and a paired
 * robot before each test; a test then picks the mock's behaviour with Answer, calls Connect, and
 * compares both the result and what the mock has recorded. Answer must come before the Connect it
 * is meant for. Mock replies are compared as printed text, type notation and line break included.
 */
#include "platform/BluezSerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/MockBluez.h"

namespace {

constexpr std::uint64_t kRobot = 0x00126F3A1500;
// The same address as kRobot and in SetUp's mock calls: they must change together.
constexpr const char* kRobotPath = "/org/bluez/hci0/dev_00_12_6F_3A_15_00";

// BlueZ on a private bus (the bluez5 template with serial-port connections) with one paired
// robot, whose ConnectProfile answers as `answer` says (see bluez5_serial_port.py).
class BluezSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bluez_.Address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(bluez_.Mock("AddAdapter", "hci0 radio0"));
        ASSERT_TRUE(bluez_.Mock("AddDevice", "hci0 00:12:6F:3A:15:00 PV01500"));
        ASSERT_TRUE(bluez_.Mock("PairDevice", "hci0 00:12:6F:3A:15:00 0"));
    }

    void Answer(const std::string& answer)
    {
        // The inner quotes keep an answer with spaces in it together as one string argument.
        ASSERT_TRUE(bluez_.Mock("SetSerialPort", std::string(kRobotPath) + " '" + answer + "'"));
    }
    std::string RegisteredProfiles()
    {
        return bluez_.Output("org.bluez.Mock.RegisteredProfiles", "/org/bluez", "");
    }
    std::string MockAnswer(const std::string& method, const std::string& arguments = "")
    {
        return bluez_.Output("org.bluez.Mock." + method, "/org/bluez", arguments);
    }
    // Polls the mock until `method` answers `expected`; false when it never does.
    bool MockSays(const std::string& method, const std::string& arguments,
                  const std::string& expected)
    {
        // Up to 200 waits of 25 ms, about 5 s plus the time of the calls. The mock is asked again
        // afterwards, so an answer that arrives during the last wait still counts.
        for (int i = 0; i < 200 && MockAnswer(method, arguments) != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return MockAnswer(method, arguments) == expected;
    }
    static std::size_t Entries(const char* folder)
    {
        using std::filesystem::directory_iterator;
        // A scan of /proc/self/fd has a descriptor of its own open, which is counted too. It
        // cancels out as long as two such counts are compared.
        return static_cast<std::size_t>(
            std::distance(directory_iterator(folder), directory_iterator()));
    }

    MockBluez bluez_{CORVANE_SOURCE_DIR "/tests/platform/bluez5_serial_port.py"};
};

TEST_F(BluezSerialPortTest, BlueZHandsOverTheConnectedSocketOfTheSerialPortService)
{
    Answer("connect");
    // The port object is a temporary and is gone after this line, so the stream has to work
    // without it.
    OpenResult<RfcommStream> result = BluezSerialPort(bluez_.Address()).Connect(kRobot, 5000);
    ASSERT_TRUE(result) << result.detail;
    // The client profile asked for is the serial port's, and stays registered while the link
    // is open.
    EXPECT_EQ(RegisteredProfiles(), "(['00001101-0000-1000-8000-00805f9b34fb'],)\n");

    std::uint8_t buffer[16] = {};
    const TransferResult got = result.handle->Receive(buffer, sizeof buffer, 2000);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got.transferred), "hello");
    const std::uint8_t frame[] = {0x01, 0x05, 0x04};
    EXPECT_TRUE(result.handle->Send(frame, sizeof frame, 2000).ok());

    // Dropping the stream is what withdraws the profile: the mock then lists an empty array,
    // printed with its type.
    result.handle.reset();
    EXPECT_EQ(RegisteredProfiles(), "(@as [],)\n");
}

TEST_F(BluezSerialPortTest, EachRefusalSaysWhatWentWrong)
{
    const struct {
        const char* answer;
        OpenStatus status;
        const char* reason;
    } cases[] = {
        {"org.bluez.Error.NotAvailable br-connection-profile-unavailable", OpenStatus::NotFound,
         "it lists no serial-port service"},
        {"org.bluez.Error.Failed br-connection-page-timeout", OpenStatus::Failed,
         "it does not answer (is it switched on and in range?): br-connection-page-timeout"},
        {"org.bluez.Error.Failed Host is down", OpenStatus::Failed,
         "it does not answer (is it switched on and in range?): Host is down"},
        {"org.bluez.Error.NotReady br-connection-adapter-not-powered", OpenStatus::Failed,
         "the Bluetooth radio is off (br-connection-adapter-not-powered)"},
        {"org.bluez.Error.Failed br-connection-refused", OpenStatus::Failed,
         "br-connection-refused (org.bluez.Error.Failed)"},
        // Only BlueZ may hand a socket over.
        {"impostor", OpenStatus::Failed,
         "only BlueZ hands over connections (org.bluez.Error.Rejected)"},
        {"silent", OpenStatus::Failed, "no connection within 0.3 s (is it switched on and in range?)"},
    };
    for (const auto& c : cases) {
        Answer(c.answer);
        // The 300 ms limit is what the "silent" case reports as 0.3 s. The other cases expect a
        // reason of their own instead of the time-out.
        const OpenResult<RfcommStream> result =
            BluezSerialPort(bluez_.Address()).Connect(kRobot, 300);
        EXPECT_FALSE(result) << c.answer;
        EXPECT_EQ(result.status, c.status) << c.answer;
        EXPECT_EQ(result.detail, std::string("Cannot connect to 00:12:6F:3A:15:00: ") + c.reason);
        // A failed connect leaves no profile registered.
        EXPECT_EQ(RegisteredProfiles(), "(@as [],)\n") << c.answer;
    }
}

// BlueZ does not answer the connect; the caller gives up once BlueZ has been asked. With
// "unanswered" BlueZ has already handed a socket over, with "late" it hands one over after the
// cancel. Either way the connect ends as cancelled (not at its 30 s time-out), unregisters its
// profile, and leaves no descriptor, thread or socket of its own behind.
TEST_F(BluezSerialPortTest, ACancelEndsTheConnectAndNoSocketIsKept)
{
    const std::string robot = std::string("'") + kRobotPath + "'";
    for (const char* answer : {"silent", "unanswered", "late"}) {
        Answer(answer);
        // Taken before the connect thread starts, so that the counts after the join can be
        // expected to match exactly.
        const std::size_t descriptors = Entries("/proc/self/fd");
        const std::size_t threads = Entries("/proc/self/task");
        const std::string asked = MockAnswer("ConnectRequests");
        // The reply reads like "(uint32 4,)". substr(8) skips "(uint32 ", stoul stops at the
        // comma, and adding one gives "(uint32 5,)". The count starts from the present value
        // because one mock serves all three passes.
        const std::string askedOnceMore =
            "(uint32 " + std::to_string(std::stoul(asked.substr(8)) + 1) + ",)\n";

        // A stop request cannot be taken back, so each pass needs a new source.
        std::stop_source cancel;
        // Written by the thread and read only after the join, so no lock is needed.
        OpenResult<RfcommStream> result;
        std::thread connect([&] {
            result = BluezSerialPort(bluez_.Address()).Connect(kRobot, 30000, cancel.get_token());
        });
        // Cancelling before the mock has been asked would test a different path, so the request
        // has to be seen first. The outcome is only stored here.
        const bool reached = MockSays("ConnectRequests", "", askedOnceMore);
        if (std::string(answer) == "unanswered") {
            EXPECT_TRUE(MockSays("HandOverResult", robot, "('accepted', false)\n"));
        }
        cancel.request_stop();
        connect.join();
        // Tested after the join: a fatal failure returns from the test, and destroying a thread
        // that is still joinable would terminate the program.
        ASSERT_TRUE(reached) << answer;

        EXPECT_FALSE(result) << answer;
        EXPECT_EQ(result.status, OpenStatus::Failed);
        EXPECT_EQ(result.detail, "Cannot connect to 00:12:6F:3A:15:00: the connect was cancelled");
        EXPECT_EQ(RegisteredProfiles(), "(@as [],)\n") << answer;
        EXPECT_EQ(Entries("/proc/self/fd"), descriptors) << answer;
        EXPECT_EQ(Entries("/proc/self/task"), threads) << answer;
        if (std::string(answer) == "late") {
            ASSERT_TRUE(bluez_.Mock("HandOver", robot));
            // The connection that offered the profile has left the bus, so the mock's late call
            // finds no such service.
            EXPECT_TRUE(MockSays("HandOverResult", robot,
                                 "('org.freedesktop.DBus.Error.ServiceUnknown', true)\n"))
                << MockAnswer("HandOverResult", robot);
        }
        if (std::string(answer) != "silent") {
            // Nobody holds the robot's end of the socket any more.
            EXPECT_EQ(MockAnswer("HandOverResult", robot).ends_with(", true)\n"), true)
                << answer << ": " << MockAnswer("HandOverResult", robot);
        }
    }
}

TEST_F(BluezSerialPortTest, OnlyAPairedDeviceIsAskedAndNoBlueZIsNamed)
{
    ASSERT_TRUE(bluez_.Mock("AddDevice", "hci0 AA:BB:CC:DD:EE:01 Headset"));  // not paired
    const OpenResult<RfcommStream> unpaired =
        BluezSerialPort(bluez_.Address()).Connect(0xAABBCCDDEE01, 1000);
    EXPECT_EQ(unpaired.status, OpenStatus::NotFound);
    EXPECT_EQ(unpaired.detail, "Cannot connect to AA:BB:CC:DD:EE:01: no paired device has this address");

    const OpenResult<RfcommStream> noBus =
        BluezSerialPort("unix:path=/nonexistent/bus").Connect(kRobot, 1000);
    EXPECT_EQ(noBus.status, OpenStatus::Failed);
    // Only the fixed start is compared; the cause that follows is left open.
    EXPECT_TRUE(noBus.detail.starts_with("Cannot connect to 00:12:6F:3A:15:00: no D-Bus system bus: "))
        << noBus.detail;
}

}  // namespace
