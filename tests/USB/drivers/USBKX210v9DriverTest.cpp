/*
 * Checks how the drivers for three echoing boards identify themselves, find and open their
 * hardware, and switch the target supply. Each test that needs boards calls Boards() first, which
 * starts the simulated bus and names a wire log in the temporary directory. The drivers then run
 * against that bus, and Sent() reads the log back as one hex string per write on ep01. Timing is
 * checked on the simulated clock, so waits can be compared exactly.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/ScriptedView.h"
#include "TestFiles.h"
#include "USB/drivers/USBKX210v9Driver.h"
#include "USB/drivers/USBTB5201Driver.h"
#include "USB/drivers/USBTB5205Driver.h"
#include "USB/framework/HardwareId.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"

namespace {

// The v9 boards' transport, supply switch and identity, against echoing test boards on the
// KX210 v9 interface class.
class USBKX210v9DriverTest : public SimBusFixture {
protected:
    void Boards(const std::string& boards)
    {
        Simulate(boards, {true, "", dir.File("wire.jsonl")});
    }
    std::vector<std::string> Sent() { return WrittenOn(ReadWireLog(dir.File("wire.jsonl")), "ep01"); }

    TempDir dir;
};

TEST_F(USBKX210v9DriverTest, IdentityOfTheThreeBoards)
{
    const struct {
        std::unique_ptr<USBDevice> driver;
        int kind;
        const char* id;
    } cases[] = {
        {std::make_unique<USBKX210v9Driver>(), 10, "Vid_12bf&Pid_0021"},
        {std::make_unique<USBTB5201Driver>(), 18, "Vid_12bf&Pid_0023"},
        {std::make_unique<USBTB5205Driver>(), 19, "Vid_12bf&Pid_0027"},
    };
    // A driver knows its kind and id before it has found any board, and CreateInstance yields a
    // driver of the same kind.
    for (const auto& c : cases) {
        EXPECT_EQ(c.driver->GetBoardType(), c.kind);
        EXPECT_EQ(c.driver->GetDeviceIDString(), c.id);
        EXPECT_EQ(c.driver->CreateInstance()->GetBoardType(), c.kind);
        EXPECT_FALSE(c.driver->IsOpen());
    }
}

TEST_F(USBKX210v9DriverTest, FindsAndOpensBothProductIdsOfTheV9)
{
    Boards("test,class=kx210v9,pid=0x0052;test,class=kx210v9,pid=0x0021;"
           "test,class=kx210v9,pid=0x0023");
    for (const int index : {0, 1}) {
        USBKX210v9Driver driver;
        ASSERT_TRUE(driver.FindDevice(index));
        EXPECT_EQ(driver.Info().kind, 10);
        // Position 17 of the hardware id is where the four product id digits start.
        EXPECT_EQ(HardwareIdField(driver.Info().hardwareId, 17), index == 0 ? "0052" : "0021");
        // The 0x0052 board is opened by its own product id.
        EXPECT_TRUE(driver.Open()) << index;
        EXPECT_TRUE(driver.IsOpen());
        driver.Close();
        EXPECT_FALSE(driver.IsOpen());
    }
    // The third board shares the interface class, but its product id 0x0023 is not counted, so
    // index 2 finds nothing.
    EXPECT_FALSE(USBKX210v9Driver().FindDevice(2));
    // The TB boards have interface classes of their own.
    EXPECT_FALSE(USBTB5201Driver().FindDevice(0));
}

TEST_F(USBKX210v9DriverTest, TargetSupplySwitchWaitsOnlyWhenSwitchedOn)
{
    Boards("test,class=kx210v9,pid=0x0021");
    USBKX210v9Driver driver;
    ASSERT_TRUE(driver.FindDevice(0));
    // Closed: nothing goes out and nothing comes back.
    const std::uint8_t packet[] = {0x18};
    driver.SendPacket(packet, 1, 1000);
    std::array<std::uint8_t, 64> reply{};
    // Starting at 4 shows that the closed driver itself sets the length to 0.
    int length = 4;
    driver.ReceivePacket(reply.data(), &length, 1000);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(Sent().empty());

    ASSERT_TRUE(driver.Open());
    auto before = bus_->Clock().NowMs();
    driver.SetTargetPower(true);
    EXPECT_EQ(bus_->Clock().NowMs() - before, 500);
    before = bus_->Clock().NowMs();
    driver.SetTargetPower(false);
    EXPECT_EQ(bus_->Clock().NowMs() - before, 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // 2 digits plus 126 zeros are 128 hex digits, a full 64-byte transfer. The first byte is 0x33
    // for on and 0x31 for off.
    EXPECT_EQ(sent[0], "33" + std::string(126, '0'));
    EXPECT_EQ(sent[1], "31" + std::string(126, '0'));
    // Closing leaves the supply as it is.
    driver.Close();
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(USBKX210v9DriverTest, UpdateBootloaderHandsTheV9OverToItsFirmwareUpdate)
{
    Boards("test,class=kx210v9,pid=0x0021");
    ScriptedView view;
    // The probe table holds only this driver's factory, so the window can show no other kind of
    // board.
    CCorvanev3Dlg window(CommandLineSwitches{}, {}, view, nullptr,
                         USBScheduler::ProbeTable{[]() -> std::unique_ptr<USBDevice> {
                             return std::make_unique<USBKX210v9Driver>();
                         }});
    window.OnInitDialog();
    ASSERT_EQ(window.DisplayedKind(), 10);
    window.OnBnClickedBtnBootloader();
    const auto sent = Sent();
    // The version query, then 0xFF in a zeroed 64-byte transfer.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::string(128, '0'));
    EXPECT_EQ(sent[1], "ff" + std::string(126, '0'));
    ASSERT_FALSE(view.messages.empty());
    // The board echoes the all-zero query, which is why every part of the version reads 0.
    EXPECT_EQ(view.messages[0].text, "version = 0 : 0 : 0 : 0");
}

}  // namespace
