#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "USB/drivers/USBARMDriver.h"
#include "USB/drivers/USBHID.h"
#include "USB/framework/DeviceBus.h"
#include "USB/transport/PipeHandle.h"
#include "sim/SimulatedBoardRegistry.h"
#include "sim/boards/SimulatedArmBoard.h"
#include "sim/boards/SimulatedTestBoard.h"

// Drivers and handles that outlive the bus they were opened on. Built with
// -DCORVANE_SANITIZE=ON these tests also show that nothing freed is reached.
namespace {

class BusLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = InstallDeviceBus(nullptr); }
    void TearDown() override { InstallDeviceBus(previous_); }

    // Builds and installs a bus; the test keeps only the board, the installed slot the bus.
    std::shared_ptr<SimulatedBoard> Install(const std::string& specs)
    {
        auto bus = SimulatedBoardRegistry::BuildBus(specs, {});
        auto board = bus->Boards().front();
        InstallDeviceBus(std::move(bus));
        return board;
    }
    // Uninstalls the current bus: no one but open handles keeps it any more.
    static void DropBus() { InstallDeviceBus(nullptr); }

private:
    std::shared_ptr<DeviceBus> previous_;
};

std::uint8_t MemoryAt(SimulatedBoard& board, std::size_t address)
{
    return dynamic_cast<SimulatedTestBoard&>(board).Memory().Bytes()[address];
}

TEST_F(BusLifetimeTest, AnOpenPipeKeepsWorkingOnItsOwnBoardAfterItsBusWasReplaced)
{
    const auto oldBoard = Install("test");
    const std::string path = CurrentDeviceBus().EnumerateInterfaces(InterfaceClass::MchpPipe)
                                 .front()
                                 .devicePath;
    PipeHandle oldPipe = PipeHandle::Open(path, 0x01);
    ASSERT_TRUE(oldPipe.IsValid());
    DropBus();

    // A new bus with a board under the same path: it gets its own device, never the old one.
    const auto newBoard = Install("test");
    PipeHandle newPipe = PipeHandle::Open(path, 0x01);
    ASSERT_TRUE(newPipe.IsValid());
    const std::vector<std::uint8_t> toOld{'W', 0x10, 0x55};
    const std::vector<std::uint8_t> toNew{'W', 0x10, 0x66};
    EXPECT_TRUE(oldPipe.Write(toOld.data(), toOld.size(), 100).ok());
    EXPECT_TRUE(newPipe.Write(toNew.data(), toNew.size(), 100).ok());
    EXPECT_EQ(MemoryAt(*oldBoard, 0x10), 0x55);
    EXPECT_EQ(MemoryAt(*newBoard, 0x10), 0x66);

    // Closing the last handle of the old bus lets it go; the new bus is not disturbed.
    oldPipe.Close();
    EXPECT_FALSE(oldPipe.IsValid());
    EXPECT_TRUE(newPipe.IsValid());
}

TEST_F(BusLifetimeTest, ArmDriverThatOutlivesItsBusStartsTheProgramOfItsOwnBoard)
{
    const auto oldBoard = Install("armboot");
    auto driver = std::make_unique<USBARMDriver>();
    ASSERT_TRUE(driver->FindDevice(0));
    std::vector<std::uint8_t> buffer(16);
    // A read leaves the pipes open.
    ASSERT_EQ(driver->ReadChip(16, 0, buffer.data(), nullptr, ReadAreaProgram), 1);
    ASSERT_TRUE(driver->IsOpen());
    DropBus();
    const auto newBoard = Install("armboot");

    // The destructor tells a board to run its program: the one the driver was talking to.
    driver.reset();
    EXPECT_EQ(dynamic_cast<SimulatedArmBoard&>(*oldBoard).StartCount(), 1);
    EXPECT_EQ(dynamic_cast<SimulatedArmBoard&>(*newBoard).StartCount(), 0);
}

TEST_F(BusLifetimeTest, HidDriverThatOutlivesItsBusCanStillBeAskedAndDestroyed)
{
    Install("armhid");
    auto driver = std::make_unique<USBHID>();
    ASSERT_TRUE(driver->FindDevice(0));
    driver->HoldInProgramming();  // the connection stays open
    ASSERT_TRUE(driver->IsOpen());
    DropBus();

    // The failure report asks IsOpen of whatever driver is listed.
    EXPECT_TRUE(driver->IsOpen());
    driver.reset();
}

}  // namespace
