/*
 * Checks finding HID boards and exchanging reports with them on a simulated bus. Two styles of
 * transfer are covered: one splits a message into reports and polls with a short fixed wait, the
 * other moves a single report with a caller's time-out and returns a status. Both read from the
 * same connection, so a report that one misses is there for the other. Elapsed time is taken from
 * the bus clock, which lets the waits be compared exactly.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "USB/transport/HidConnection.h"
#include "sim/SimBusFixture.h"

namespace {

class HidConnectionTest : public SimBusFixture {
protected:
    std::string TracePath()
    {
        return (std::filesystem::temp_directory_path() /
                ("corvane-hid-trace-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".jsonl"))
            .string();
    }
    std::vector<std::string> TraceLines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(HidConnectionTest, FindHidDevicesMatchesVendorAndProductOnly)
{
    // Each of the middle three boards differs from the request in one thing: product, vendor, or
    // device class. The first and the last match, and they are returned in the order of the list.
    Simulate(
        "test,class=hid,pid=0x00E8;test,class=hid,pid=0x00E9;test,class=hid,pid=0x00E8,vid=0x04D8;"
        "test,class=pipe,pid=0x00E8;test,class=hid,pid=0x00E8,name=second");
    const auto found = FindHidDevices(0x12BF, 0x00E8);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].devicePath, "sim/test/1");
    EXPECT_EQ(found[1].devicePath, "sim/second/1");
    EXPECT_EQ(found[0].hardwareId, "HID\\VID_12BF&PID_00E8&REV_0100");
    EXPECT_TRUE(FindHidDevices(0x12BF, 0x0112).empty());
}

TEST_F(HidConnectionTest, SplitStyleSendsWholeReportsAndNeverReadsPastTheMessage)
{
    const std::string trace = TracePath();
    Simulate("test,class=hid,pid=0x00E1", {.fast = true, .stateDir = {}, .traceFile = trace});
    HidConnection hid;
    ASSERT_TRUE(hid.Open(FindHidDevices(0x12BF, 0x00E1).at(0).devicePath));
    // Opening an open connection succeeds and keeps the device it has; the new path is not looked
    // at.
    ASSERT_TRUE(hid.Open("ignored while open"));

    std::vector<std::uint8_t> message(65);
    for (int i = 0; i < 65; ++i) {
        // Each byte equals its index, so the trace shows which part of the message a report
        // carried.
        message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    EXPECT_TRUE(hid.WriteReports(message.data(), 64));
    EXPECT_TRUE(hid.WriteReports(message.data(), 65));
    EXPECT_FALSE(hid.WriteReports(message.data(), 0));

    // The trace is read while the connection is still open, so its lines must already have reached
    // the file.
    const auto lines = TraceLines(trace);
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.find("\"dir\":\"out\"") != std::string::npos) {
            out.push_back(line);
        }
    }
    ASSERT_EQ(out.size(), 3u);  // one report for 64 bytes, two for 65
    // The second report of the 65-byte message: a leading 00, the one remaining byte 64 (0x40),
    // then 63 bytes of FF as filler. The filler shows that nothing beyond the message's end was
    // sent.
    std::string last =
        "00"
        "40";
    last += std::string(63 * 2, 'f');
    EXPECT_EQ(out[2],
              "{\"t_ms\":0,\"board\":\"test\",\"dir\":\"out\",\"channel\":\"hid\",\"hex\":\"" +
                  last + "\"}");
    std::filesystem::remove(trace);
}

TEST_F(HidConnectionTest, ReportWaitsBlockWithATimeOutAndLateReportsComeNext)
{
    // Message 1 is the report sent and message 2 the reply, held back for 150 ms. The first read
    // gives up after 100 ms, and the second gets the reply 50 ms later.
    Simulate("test,class=hid,pid=0x0112,fault=delay@2:150");
    HidConnection hid;
    ASSERT_TRUE(hid.Open(FindHidDevices(0x12BF, 0x0112).at(0).devicePath));
    std::array<std::uint8_t, 64> payload{};
    payload[0] = 0x76;
    ASSERT_EQ(hid.SendReport(payload.data(), 1000), TransferStatus::Ok);
    std::array<std::uint8_t, 64> reply{};
    const auto before = CurrentDeviceBus().Clock().NowMs();
    EXPECT_EQ(hid.ReadReport(reply.data()), 0);  // 100 ms split-style wait
    EXPECT_EQ(CurrentDeviceBus().Clock().NowMs() - before, 100);
    EXPECT_EQ(hid.ReceiveReport(reply.data(), 1000), TransferStatus::Ok);
    EXPECT_EQ(reply[0], 0x76);
    // The reply was taken by the read before, so nothing is left to deliver.
    EXPECT_EQ(hid.ReceiveReport(reply.data(), 50), TransferStatus::Timeout);
}

TEST_F(HidConnectionTest, UnpluggedBeforeOpenOrDuringUse)
{
    Simulate("test,class=hid,pid=0x00A1,detach=10");
    const auto found = FindHidDevices(0x12BF, 0x00A1);
    ASSERT_EQ(found.size(), 1u);
    HidConnection hid;
    ASSERT_TRUE(hid.Open(found[0].devicePath));
    std::array<std::uint8_t, 64> reply{};
    // The board goes at 10 ms, so the wait ends with Gone instead of running to its time-out. The
    // connection closes itself then, and further calls to Close are harmless.
    EXPECT_EQ(hid.ReceiveReport(reply.data(), 1000), TransferStatus::Gone);
    EXPECT_FALSE(hid.IsOpen());
    hid.Close();
    hid.Close();
    EXPECT_FALSE(hid.Open(found[0].devicePath));
}

}  // namespace
