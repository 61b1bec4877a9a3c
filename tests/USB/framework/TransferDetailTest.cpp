#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "USB/drivers/USBARMDriver.h"
#include "USB/drivers/USBHID.h"
#include "USB/drivers/USBPICDriver.h"
#include "USB/drivers/USBPPPDriver.h"
#include "USB/framework/CorvaneException.h"
#include "sim/SimBusFixture.h"

// A lost reply, a short one and a board pulled out keep failure 6 (or 54) and say which it was,
// whichever driver and transport met it.
namespace {

class TransferDetailTest : public SimBusFixture {};

TEST_F(TransferDetailTest, PipeBoardsNameWhatWentWrong)
{
    // Message 1 is the version request of the hold, 2 the board's reply of 4 bytes.
    const struct {
        const char* board;
        const char* detail;
    } cases[] = {
        {"tiko40,fault=drop@2", "no reply within 1000 ms"},
        {"tiko40,fault=truncate@2:3", "reply of 3 bytes, expected 4"},
        {"tiko40,fault=remove@2", "board removed"},
        {"tiko40,fault=delay@1:5000", "board took no data within 1000 ms"},
    };
    for (const auto& c : cases) {
        Simulate(c.board);
        USBPICDriver driver;
        ASSERT_TRUE(driver.FindDevice(0));
        const CorvaneException failure = FailureOf([&] { driver.HoldInProgramming(); });
        EXPECT_EQ(failure.code, 6) << c.board;
        EXPECT_EQ(failure.message, "Bad Response From device.");
        EXPECT_EQ(failure.detail, c.detail) << c.board;
    }

    // The KX210 programmer board: message 1 is the version query, 2 its reply of 5 bytes.
    const struct {
        const char* board;
        const char* detail;
    } programmer[] = {
        {"kx210,fault=drop@2", "no reply within 5000 ms"},
        {"kx210,fault=remove@2", "board removed"},
        {"kx210,fault=delay@1:5000", "board took no data within 1000 ms"},
    };
    for (const auto& c : programmer) {
        Simulate(c.board);
        USBPPPDriver driver;
        ASSERT_TRUE(driver.FindDevice(0));
        std::string version;
        const CorvaneException failure = FailureOf([&] { driver.ReportBoardVersion(&version); });
        EXPECT_EQ(failure.code, 6) << c.board;
        EXPECT_EQ(failure.detail, c.detail) << c.board;
    }

    Simulate("armboot,fault=drop@2");  // the prompt to 's'
    USBARMDriver arm;
    ASSERT_TRUE(arm.FindDevice(0));
    TestImage image;
    image.Put(0x2000, Pattern(16, 1));
    const CorvaneException failure = FailureOf([&] { arm.WriteChip(&image.image, 256, nullptr); });
    EXPECT_EQ(failure.code, 6);
    EXPECT_EQ(failure.detail, "no reply within 2000 ms");
}

TEST_F(TransferDetailTest, HidBoardsNameWhatWentWrong)
{
    const struct {
        const char* board;
        int code;
        const char* detail;
    } cases[] = {
        {"armhid,fault=drop@2", 54, "no reply within 5000 ms"},
        {"armhid,fault=remove@2", 6, "board removed"},
    };
    for (const auto& c : cases) {
        Simulate(c.board);
        USBHID driver;
        ASSERT_TRUE(driver.FindDevice(0));
        const CorvaneException failure = FailureOf([&] { driver.HoldInProgramming(); });
        EXPECT_EQ(failure.code, c.code) << c.board;
        EXPECT_EQ(failure.detail, c.detail) << c.board;
    }
}

// The ARM pipe board takes one run of bytes: a program that spans the configuration area is
// refused with the span named.
TEST_F(TransferDetailTest, ArmPipeBoardNamesTheSpanItCannotTake)
{
    Simulate("armboot");
    USBARMDriver arm;
    ASSERT_TRUE(arm.FindDevice(0));
    TestImage image;
    image.Put(0x800, Pattern(16, 1)).Put(0x300000, Pattern(256, 2));
    const CorvaneException failure = FailureOf([&] { arm.WriteChip(&image.image, 256, nullptr); });
    EXPECT_EQ(failure.code, 18);
    EXPECT_EQ(failure.detail,
              "the program spans 0x800-0x3000FF (3143936 bytes); the board takes one run of at "
              "most 516096 bytes");
}

}  // namespace
