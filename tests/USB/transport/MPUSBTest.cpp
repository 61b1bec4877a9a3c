/*
 * Checks the pipe calls against a simulated board: opening by path, ID and endpoint name, writing,
 * reading, closing, and what the caller sees when something fails. A read or write returns 1 or 0,
 * while the handle keeps the more exact status, such as a time-out or a removed board. Most tests
 * open an out and an in pipe to the same board, write a message and read the answer. Waits advance
 * the simulated clock, so time-outs can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "USB/framework/InterfaceClass.h"
#include "USB/transport/MPUSB.h"
#include "sim/SimBusFixture.h"

namespace {

class MPUSBTest : public SimBusFixture {
protected:
    // Gives the first board of the class, or an empty path when there is none.
    std::string PathOf(InterfaceClass cls = InterfaceClass::MchpPipe)
    {
        const auto devices = CurrentDeviceBus().EnumerateInterfaces(cls);
        return devices.empty() ? std::string() : devices.front().devicePath;
    }
    std::int64_t Now() { return CurrentDeviceBus().Clock().NowMs(); }
};

TEST_F(MPUSBTest, OpenRejectsBadArgumentsWithoutTouchingTheBus)
{
    Simulate("test");
    const std::string path = PathOf();
    // One argument is wrong in each call: no ID text, a direction other than 0 (out) or 1 (in), an
    // endpoint name of another form, a path with no board behind it.
    EXPECT_FALSE(MPUSBOpen(path, nullptr, "\\MCHP_EP1", 0).IsValid());
    EXPECT_FALSE(MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 2).IsValid());
    EXPECT_FALSE(MPUSBOpen(path, "vid_12bf&pid_0fff", "\\PIPE00", 0).IsValid());
    EXPECT_FALSE(MPUSBOpen("sim/none/1", "vid_12bf&pid_0fff", "\\MCHP_EP1", 0).IsValid());
    PipeHandle invalid;
    // Closing an invalid handle reports success, and may be repeated.
    EXPECT_EQ(MPUSBClose(invalid), 1);
    EXPECT_EQ(MPUSBClose(invalid), 1);
}

TEST_F(MPUSBTest, WriteThenReadMovesTheBoardsReply)
{
    Simulate("test");
    const std::string path = PathOf();
    PipeHandle out = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 0);
    PipeHandle in = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 1);
    ASSERT_TRUE(out.IsValid() && in.IsValid());
    // Both pipes come from the same endpoint name; the direction sets the top bit, which makes
    // 0x81 of 0x01.
    EXPECT_EQ(out.Endpoint(), 0x01);
    EXPECT_EQ(in.Endpoint(), 0x81);

    // The test board stores the bytes after 'W' and an address, and answers 'K'. An 'R' with the
    // address and a count fetches them again.
    const std::uint8_t store[] = {'W', 0x10, 0xAA, 0xBB};
    int written = -1;
    ASSERT_EQ(MPUSBWrite(out, store, 4, &written, 1000), 1);
    EXPECT_EQ(written, 4);
    std::array<std::uint8_t, 64> reply{};
    int got = -1;
    // The buffer size is only an upper bound: asking for 64 bytes and getting 1 is a success, with
    // the real number in the count.
    ASSERT_EQ(MPUSBRead(in, reply.data(), 64, &got, 5000), 1);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(reply[0], 'K');

    const std::uint8_t fetch[] = {'R', 0x10, 2};
    ASSERT_EQ(MPUSBWrite(out, fetch, 3, nullptr, 1000), 1);
    ASSERT_EQ(MPUSBRead(in, reply.data(), 64, &got, 5000), 1);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(reply[0], 0xAA);
    EXPECT_EQ(reply[1], 0xBB);
    EXPECT_EQ(MPUSBClose(out), 1);
    EXPECT_FALSE(out.IsValid());
}

TEST_F(MPUSBTest, ReadWithoutAnswerTimesOutOnTheVirtualClock)
{
    Simulate("test");
    PipeHandle in = MPUSBOpen(PathOf(), "vid_12bf&pid_0fff", "\\MCHP_EP1", 1);
    std::array<std::uint8_t, 8> reply{};
    int got = -1;
    const auto before = Now();
    EXPECT_EQ(MPUSBRead(in, reply.data(), 8, &got, 5000), 0);
    // The count is set to 0 on failure too, so a caller does not see the old value.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(Now() - before, 5000);
    EXPECT_EQ(in.LastTransferStatus(), TransferStatus::Timeout);
    // A time-out leaves the pipe usable, unlike the removal of the board.
    EXPECT_TRUE(in.IsValid());
}

// Message numbers count the board's wire messages: 1 the write, 2 its reply.
struct FaultCase {
    const char* fault;
    int firstResult;
    int firstCount;
    std::vector<std::uint8_t> firstBytes;
    int secondResult;  // a second read right after, with 1000 ms
    int secondCount;
};

class MPUSBFaultTest : public MPUSBTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MPUSBFaultTest, ReplyFaultsShowAsTheDriverWouldSeeThem)
{
    const FaultCase& c = GetParam();
    // The board sends back a message that is not one of its commands, so without a fault the reply
    // would be 1, 2, 3, 4.
    Simulate(std::string("test,fault=") + c.fault);
    const std::string path = PathOf();
    PipeHandle out = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 0);
    PipeHandle in = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 1);
    const std::uint8_t echo[] = {1, 2, 3, 4};
    ASSERT_EQ(MPUSBWrite(out, echo, 4, nullptr, 1000), 1);
    std::array<std::uint8_t, 8> reply{};
    int got = -1;
    EXPECT_EQ(MPUSBRead(in, reply.data(), 8, &got, 500), c.firstResult);
    EXPECT_EQ(got, c.firstCount);
    // This range depends on the read having replaced the -1 in the count, even when it failed.
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + got), c.firstBytes);
    EXPECT_EQ(MPUSBRead(in, reply.data(), 8, &got, 1000), c.secondResult);
    EXPECT_EQ(got, c.secondCount);
}

// A write succeeds even if the board never receives it (drop@1); only the missing reply shows it.
// With delay@2:800 the first read waits 500 ms and the second gets the reply after 300 more.
// Truncating message 1 shortens what the board echoes, truncating message 2 the echo itself.
// Corruption inverts one byte, the last unless an index is given: 4 becomes 0xFB, or 1 becomes
// 0xFE at index 0.
INSTANTIATE_TEST_SUITE_P(
    Faults, MPUSBFaultTest,
    ::testing::Values(FaultCase{"drop@2", 0, 0, {}, 0, 0}, FaultCase{"drop@1", 0, 0, {}, 0, 0},
                      FaultCase{
                          "delay@2:800", 0, 0, {}, 1, 4},  // late reply: the next read gets it
                      FaultCase{"truncate@2:1", 1, 1, {1}, 0, 0},
                      FaultCase{"truncate@1:2", 1, 2, {1, 2}, 0, 0},
                      FaultCase{"corrupt@2", 1, 4, {1, 2, 3, 0xFB}, 0, 0},
                      FaultCase{"corrupt@2:0", 1, 4, {0xFE, 2, 3, 4}, 0, 0},
                      FaultCase{"remove@2", 0, 0, {}, 0, 0}));

TEST_F(MPUSBTest, LongReplyIsCutToTheBufferAndNeverOverrunsIt)
{
    Simulate("test");
    const std::string path = PathOf();
    PipeHandle out = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 0);
    PipeHandle in = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 1);
    const std::vector<std::uint8_t> echo(40, 0x55);
    ASSERT_EQ(MPUSBWrite(out, echo.data(), 40, nullptr, 1000), 1);
    // The array is larger than the 8 bytes requested and filled with a marker, so a write past the
    // request would show at index 8.
    std::array<std::uint8_t, 16> reply;
    reply.fill(0xEE);
    int got = -1;
    ASSERT_EQ(MPUSBRead(in, reply.data(), 8, &got, 1000), 1);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(reply[7], 0x55);
    EXPECT_EQ(reply[8], 0xEE);
}

TEST_F(MPUSBTest, BoardRemovedDuringAWriteEndsAtOnceAndInvalidatesBothPipes)
{
    Simulate("test,fault=remove@1");
    const std::string path = PathOf();
    PipeHandle out = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 0);
    PipeHandle in = MPUSBOpen(path, "vid_12bf&pid_0fff", "\\MCHP_EP1", 1);
    const std::uint8_t echo[] = {1};
    const auto before = Now();
    EXPECT_EQ(MPUSBWrite(out, echo, 1, nullptr, 1000), 0);
    EXPECT_EQ(out.LastTransferStatus(), TransferStatus::Gone);
    // No time passes: a removed board ends the write at once instead of using up the 1000 ms.
    EXPECT_EQ(Now(), before);
    EXPECT_FALSE(out.IsValid());
    // The in pipe was not used, yet it becomes invalid as well, because validity depends on the
    // board being present.
    EXPECT_FALSE(in.IsValid());
    EXPECT_TRUE(CurrentDeviceBus().EnumerateInterfaces(InterfaceClass::MchpPipe).empty());
}

TEST_F(MPUSBTest, ScheduledDetachEndsAWaitingReadAtTheDetachTime)
{
    Simulate("test,detach=300");
    PipeHandle in = MPUSBOpen(PathOf(), "vid_12bf&pid_0fff", "\\MCHP_EP1", 1);
    std::array<std::uint8_t, 8> reply{};
    EXPECT_EQ(MPUSBRead(in, reply.data(), 8, nullptr, 5000), 0);
    EXPECT_EQ(in.LastTransferStatus(), TransferStatus::Gone);
    // The clock starts at 0, so the read ended exactly at the detach time and not after its 5000
    // ms.
    EXPECT_EQ(Now(), 300);
}

TEST_F(MPUSBTest, PermissionDeniedIsReportedAsSuchNamingTheUdevRule)
{
    Simulate("test,access=denied");
    auto& bus = CurrentDeviceBus();
    const auto devices = bus.EnumerateInterfaces(InterfaceClass::MchpPipe);
    ASSERT_EQ(devices.size(), 1u);  // still listed: present, only not openable
    EXPECT_NE(bus.AccessProblem(devices[0]).find("60-corvane.rules"), std::string::npos);
    // Clearing the text first proves that the message checked at the end comes from the failed
    // open and not from the query above.
    bus.ClearAccessProblem();
    PipeHandle out = MPUSBOpen(devices[0].devicePath, "vid_12bf&pid_0fff", "\\MCHP_EP1", 0);
    EXPECT_FALSE(out.IsValid());
    // An invalid handle still carries the reason why it could not be opened.
    EXPECT_EQ(out.LastOpenStatus(), OpenStatus::PermissionDenied);
    EXPECT_NE(bus.LastAccessProblem().find("60-corvane.rules"), std::string::npos);
}

TEST_F(MPUSBTest, WinUsbAndArmPipesUseTheirOwnEndpoints)
{
    Simulate("test,class=winusb;test,class=arm");
    const std::string winusb = PathOf(InterfaceClass::WinUsbKX330);
    PipeHandle out = PipeHandle::Open(winusb, 0x01);
    // The answer comes in on endpoint 0x82 here, not on the 0x81 that mirrors the out endpoint on
    // the other pipes.
    PipeHandle in = PipeHandle::Open(winusb, 0x82);
    const std::uint8_t packet[64] = {0x33};
    ASSERT_TRUE(out.Write(packet, 64, 1000).ok());
    std::array<std::uint8_t, 64> reply{};
    const auto result = in.Read(reply.data(), reply.size(), 1000);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.transferred, 64u);
    EXPECT_EQ(reply[0], 0x33);

    const std::string arm = PathOf(InterfaceClass::ArmPipe);
    // The caller gives only the direction, false for out and true for in, and the endpoint number
    // is taken from the board.
    PipeHandle armOut = PipeHandle::OpenFirstBulk(arm, false);
    PipeHandle armIn = PipeHandle::OpenFirstBulk(arm, true);
    EXPECT_EQ(armOut.Endpoint(), 0x01);
    EXPECT_EQ(armIn.Endpoint(), 0x81);
}

}  // namespace
