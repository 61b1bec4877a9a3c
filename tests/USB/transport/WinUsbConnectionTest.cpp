/*
 * Runs WinUsbConnection against boards that Simulate puts on a simulated bus, so opening, sending,
 * receiving and closing are checked without hardware. Each test describes its boards first, then
 * creates the connection and looks at return values, the reply length and the open state. The
 * packet test also reads back a wire trace, to compare what crossed the bus with what the caller
 * passed.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "USB/transport/WinUsbConnection.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"

namespace {

class WinUsbConnectionTest : public SimBusFixture {
protected:
    std::string TracePath()
    {
        return (std::filesystem::temp_directory_path() /
                ("corvane-winusb-trace-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".jsonl"))
            .string();
    }
};

TEST_F(WinUsbConnectionTest, OpensTheInterfaceWhoseHardwareIdHoldsTheIdTextInAnyCase)
{
    Simulate("test,class=winusb,pid=0x0024,name=other;test,class=winusb,pid=0x00B1");
    WinUsbConnection connection(InterfaceClass::WinUsbKX330);
    EXPECT_FALSE(connection.Open("Vid_12bf&Pid_0029"));
    EXPECT_EQ(connection.LastOpenStatus(), OpenStatus::NotFound);
    EXPECT_FALSE(connection.IsOpen());

    ASSERT_TRUE(connection.Open("Vid_12bf&Pid_00b1"));
    EXPECT_EQ(connection.DevicePath(), "sim/test/1");
    // An open connection answers true without matching the text, so a second Open cannot switch to
    // another board.
    EXPECT_TRUE(connection.Open("anything while open"));
    connection.Close();
    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
}

TEST_F(WinUsbConnectionTest, EveryPacketIsOneZeroFilled64ByteTransferAndRepliesAreCutToTheAsk)
{
    const std::string trace = TracePath();
    Simulate("test,class=winusb,pid=0x00B1", {.fast = true, .stateDir = {}, .traceFile = trace});
    WinUsbConnection connection(InterfaceClass::WinUsbKX330);
    ASSERT_TRUE(connection.Open("vid_12bf&pid_00b1"));

    const std::uint8_t command[] = {0x08};
    EXPECT_TRUE(connection.SendPacket(command, 1, 1000));
    // The test board echoes the whole transfer: 64 bytes, of which 5 are asked.
    std::array<std::uint8_t, 8> reply;
    // The 0xEE pattern makes stray writes visible: only reply[0] to reply[4] may change, as length
    // asks for 5 bytes.
    reply.fill(0xEE);
    int length = 5;
    connection.ReceivePacket(reply.data(), &length, 1000);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(reply[0], 0x08);
    EXPECT_EQ(reply[4], 0x00);
    EXPECT_EQ(reply[5], 0xEE) << "stored past the bytes asked";

    // A packet longer than one transfer is not sent at all.
    const std::vector<std::uint8_t> tooLong(65, 0x11);
    EXPECT_FALSE(connection.SendPacket(tooLong.data(), 65, 1000));
    connection.Close();

    const auto log = ReadWireLog(trace);
    const auto written = WrittenOn(log, "ep01");
    ASSERT_EQ(written.size(), 1u);
    // One command byte plus 63 zero bytes, two hex digits each, makes 2 + 126 = 128 digits, which
    // is 64 bytes. The single entry also shows that the 65-byte packet left no partial transfer.
    EXPECT_EQ(written[0], "08" + std::string(126, '0'));
    EXPECT_EQ(log.at(1).substr(0, 8), "in ep82 ");
}

TEST_F(WinUsbConnectionTest, AMissingReplyOrARemovedBoardReadsAsLengthZeroWithinTheTimeOut)
{
    auto& bus = Simulate("test,class=winusb,pid=0x00B1,fault=drop@2");
    WinUsbConnection connection(InterfaceClass::WinUsbKX330);
    ASSERT_TRUE(connection.Open("vid_12bf&pid_00b1"));
    const std::uint8_t command[] = {0x01, 0x02};
    std::array<std::uint8_t, 64> reply{};

    ASSERT_TRUE(connection.SendPacket(command, 2, 500));
    const auto before = bus.Clock().NowMs();
    int length = 64;
    connection.ReceivePacket(reply.data(), &length, 500);
    EXPECT_EQ(length, 0);
    // Time is read from the bus's clock, and the limit is the 500 ms time-out plus 100 ms of
    // slack.
    EXPECT_LE(bus.Clock().NowMs() - before, 600);
    // A time-out alone keeps the connection open; the removal below is what closes it.
    EXPECT_TRUE(connection.IsOpen());

    bus.Boards()[0]->Remove();
    EXPECT_FALSE(connection.SendPacket(command, 2, 500));
    length = 64;
    connection.ReceivePacket(reply.data(), &length, 500);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.Open("vid_12bf&pid_00b1"));
}

TEST_F(WinUsbConnectionTest, NothingMovesWhileClosed)
{
    Simulate("test,class=winusb,pid=0x00B1");
    WinUsbConnection connection(InterfaceClass::WinUsbKX330);
    const std::uint8_t command[] = {0x08};
    EXPECT_FALSE(connection.SendPacket(command, 1, 100));
    std::array<std::uint8_t, 4> reply{};
    int length = 4;
    connection.ReceivePacket(reply.data(), &length, 100);
    EXPECT_EQ(length, 0);
}

}  // namespace
