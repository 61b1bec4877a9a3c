/*
 * Runs the driver against simulated boards and checks both ends: the reports it sends and the
 * bytes that reach the simulated flash. A test attaches boards, obtains the driver through Found,
 * fills an image with bytes derived from their addresses and compares the outcome with the same
 * pattern. Tests that examine reports attach with SimulateTraced, which goes with Written().
 * WarningList is shared by the whole process, so a test that counts its entries clears it before
 * and after.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "USB/HidBoardFixture.h"
#include "USB/drivers/USBProtoDriver.h"
#include "USB/framework/WarningList.h"
#include "sim/boards/SimulatedProtoBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class USBProtoDriverTest : public HidBoardFixture {
protected:
    // Builds a report that carries a bare command: the report ID in byte 0 stays 0, the command
    // sits in byte 1, and the 63 bytes after it are zero.
    static Bytes CommandReport(std::uint8_t command)
    {
        Bytes report(65, 0);
        report[1] = command;
        return report;
    }
    // Uses the address directly as an index into the simulated flash, without a range check, so
    // address + count must stay within it.
    Bytes FlashAt(std::uint32_t address, std::size_t count)
    {
        const auto& flash = SimBoard<SimulatedProtoBoard>().Flash().Bytes();
        return Bytes(flash.begin() + address, flash.begin() + address + count);
    }
};

TEST_F(USBProtoDriverTest, TwoBlocksGoOutAsSixteenReportsFrom0x1000)
{
    SimulateTraced("stproto");
    auto image = MakeImage();
    Fill(*image, 0x1000, 512);  // two blocks from the start of the program memory
    auto driver = Found<USBProtoDriver>();
    EXPECT_EQ(driver->WriteChip(image.get(), 256, &host_), 1);

    const auto reports = Written();
    // One erase and 512 / 32 = 16 data reports. The assertion ends the test on a shorter list,
    // because the loop below indexes up to reports[16].
    ASSERT_EQ(reports.size(), 17u);
    EXPECT_EQ(reports[0], CommandReport(0x04));
    for (std::size_t i = 0; i < 16; ++i) {
        const Bytes& report = reports[1 + i];
        const std::uint32_t address = 0x1000 + 32 * static_cast<std::uint32_t>(i);
        // Starting from 0xFF makes the comparison cover bytes 7 to 32 as well, which lie between
        // the header and the data and must go out as 0xFF.
        Bytes expected(65, 0xFF);
        expected[0] = 0;
        expected[1] = 0x05;
        // The address goes out low byte first: for i = 15 it is 0x1000 + 480 = 0x11E0, sent as
        // 0xE0, 0x11.
        expected[2] = static_cast<std::uint8_t>(address);
        expected[3] = static_cast<std::uint8_t>(address >> 8);
        expected[4] = 0;
        expected[5] = 0;
        expected[6] = 32;
        const Bytes data = PatternBytes(address, 32);
        // The data is at the end of the report: 33 + 32 = 65, so it fills the report to its last
        // byte.
        std::copy(data.begin(), data.end(), expected.begin() + 33);
        EXPECT_EQ(report, expected) << "report " << i;
    }
    // Progress is counted in 256-byte blocks, not in reports: a range of two and one step for
    // each.
    EXPECT_EQ(host_.events, (std::vector<std::string>{"range 0 2", "pos 0", "step", "step"}));

    EXPECT_EQ(FlashAt(0x1000, 512), PatternBytes(0x1000, 512));
    EXPECT_TRUE(WarningList.empty());
}

TEST_F(USBProtoDriverTest, DataOutsideTheProgramMemoryIsListedAndNotSent)
{
    // A PIC18 file: code above the bootloader, configuration words at 0x300000, and a stray
    // piece in the bootloader's own area.
    SimulateTraced("stproject");
    WarningList.clear();
    auto image = MakeImage();
    // 0xF0 bytes are less than a block, yet eight reports are expected: seven full ones and a last
    // one at 0x10E0 holding 16 bytes of data.
    Fill(*image, 0x1000, 0xF0);
    Fill(*image, 0x0200, 16);
    image->WriteBytes(PatternBytes(0x300000, 14).data(), 14, 0x300000);
    auto driver = Found<USBProtoDriver>();
    EXPECT_EQ(driver->WriteChip(image.get(), 256, &host_), 1);

    const auto reports = Written();
    ASSERT_EQ(reports.size(), 1u + 8u);  // the erase and 0x1000-0x10E0
    EXPECT_EQ(reports.back()[2], 0xE0);
    EXPECT_EQ(reports.back()[3], 0x10);
    EXPECT_EQ(FlashAt(0x1000, 0xF0), PatternBytes(0x1000, 0xF0));
    ASSERT_EQ(WarningList.size(), 2u);
    EXPECT_EQ(WarningList[0].text,
              "Data at [000200]-[00020f] not written: the board's program memory is "
              "[001000]-[003fff]");
    // The 14 configuration bytes end at 0x30000D and are reported after the lower range, so the
    // warnings follow address order.
    EXPECT_NE(WarningList[1].text.find("[300000]-[30000d]"), std::string::npos);
    WarningList.clear();
}

TEST_F(USBProtoDriverTest, GapsBetweenBlocksKeepTheirDistance)
{
    Simulate("stproject");
    auto image = MakeImage();
    Fill(*image, 0x1000, 256);
    Fill(*image, 0x1400, 256);
    auto driver = Found<USBProtoDriver>();
    driver->WriteChip(image.get(), 256, &host_);
    EXPECT_EQ(FlashAt(0x1000, 256), PatternBytes(0x1000, 256));
    // The 0x300 bytes between the blocks must stay erased. A driver that sent the blocks back to
    // back would put the second one at 0x1100 and fail here.
    EXPECT_EQ(FlashAt(0x1100, 0x300), Bytes(0x300, 0xFF));
    EXPECT_EQ(FlashAt(0x1400, 256), PatternBytes(0x1400, 256));
}

TEST_F(USBProtoDriverTest, FindDeviceSetsTheKindFromTheProductId)
{
    Simulate("stproto");
    EXPECT_EQ(Found<USBProtoDriver>()->GetBoardType(), 11);
    Simulate("stproject");
    EXPECT_EQ(Found<USBProtoDriver>()->GetBoardType(), 12);

    // Both attached: the project board comes first and the prototype board is not hidden.
    Simulate("stproto;stproject");
    // The index runs across both kinds of board, so 0 and 1 each find one and 2 finds nothing.
    auto first = Found<USBProtoDriver>(0);
    auto second = Found<USBProtoDriver>(1);
    EXPECT_EQ(first->GetBoardType(), 12);
    EXPECT_EQ(second->GetBoardType(), 11);
    EXPECT_EQ(second->Info().devicePath, "sim/stproto/1");
    EXPECT_FALSE(USBProtoDriver().FindDevice(2));
}

TEST_F(USBProtoDriverTest, CommandsAndFixedAnswers)
{
    SimulateTraced("stproto");
    auto driver = Found<USBProtoDriver>();
    driver->HoldInProgramming();
    driver->EraseChip(0, 256, &host_);
    driver->Execute(0);
    EXPECT_EQ(Written(),
              (std::vector<Bytes>{CommandReport(0x0D), CommandReport(0x04), CommandReport(0x0E)}));
    auto& board = SimBoard<SimulatedProtoBoard>();
    EXPECT_TRUE(board.Held());
    EXPECT_EQ(board.Erased(), 1);
    EXPECT_EQ(board.Started(), 1);
    // Holding, erasing and starting leave no open connection behind.
    EXPECT_FALSE(driver->IsOpen());

    int chipId = 0;
    int family = 0;
    driver->CheckChipID(&chipId, &family);
    EXPECT_EQ(chipId, 0x5C60);
    EXPECT_EQ(family, 18);
    int start = 0;
    int length = 0;
    // Area 3 moves the start to 2048, although reading that area is refused with code 16 below.
    driver->AdjustReadArea(3, &start, &length);
    EXPECT_EQ(start, 2048);
    std::uint8_t buffer[1];
    ExpectFailure(16, "USBProtoDriver::ReadChip",
                  [&] { driver->ReadChip(1, 0, buffer, &host_, 3); });
}

TEST_F(USBProtoDriverTest, MissingOrVanishingBoardFails)
{
    Simulate("stproto,detach=1");
    auto driver = Found<USBProtoDriver>();
    // The board is found first and disappears during this pause, so the failures below come from
    // using a known device, not from searching for one.
    bus_->Clock().SleepMs(5);
    auto image = MakeImage();
    Fill(*image, 0x1000, 256);
    // The failure names EraseChip although WriteChip was called, because a write begins with the
    // erase.
    ExpectFailure(17, "USBProtoDriver::EraseChip",
                  [&] { driver->WriteChip(image.get(), 256, &host_); });
    ExpectFailure(17, "USBProtoDriver::HoldProgram", [&] { driver->HoldInProgramming(); });
    ExpectFailure(17, "USBProtoDriver::Execute", [&] { driver->Execute(0); });
    // With the argument 1 the call does not throw, even though the board is as absent as on the
    // line above.
    EXPECT_NO_THROW(driver->Execute(1));

    // Unplugged in the middle of the program stream (message 1 is the erase).
    Simulate("stproto,fault=remove@4");
    driver = Found<USBProtoDriver>();
    // Message 4 is the third of eight data reports, so the erase has succeeded and the failure
    // belongs to WriteChip, with code 6 instead of 17.
    ExpectFailure(6, "USBProtoDriver::WriteChip",
                  [&] { driver->WriteChip(image.get(), 256, &host_); });
    EXPECT_FALSE(driver->IsOpen());
    auto empty = MakeImage();
    // The board is gone, yet the answer is 18: an empty image is rejected before the board is
    // contacted.
    ExpectFailure(18, "USBProtoDriver::WriteChip",
                  [&] { driver->WriteChip(empty.get(), 256, &host_); });
}

}  // namespace
