/*
 * Runs the PV driver against a simulated robot on a simulated HID bus with its own clock. Setting
 * a name or key sends a framed store command; getting one sends a request, pauses 200 ms and
 * decodes the reply with ReplyText, which yields an empty text when the reply is missing or
 * malformed. The tests cover the bytes on the wire, the length limits, lost answers, a board
 * without these commands, and what survives in saved state.
 */
#include <gtest/gtest.h>

#include "USB/HidBoardFixture.h"
#include "USB/drivers/USBDSPEDriver.h"
#include "USB/drivers/USBPVDriver.h"
#include "USB/protocol/BlockFrame.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class USBPVDriverTest : public HidBoardFixture {
protected:
    // Looks the board up at each call, so after a new Simulate it gives the new robot and not the
    // one before.
    SimulatedBlockBootloaderBoard& Robot() { return SimBoard<SimulatedBlockBootloaderBoard>(); }
};

TEST_F(USBPVDriverTest, NameAndKeyRoundTrip)
{
    Simulate("pv");
    auto driver = Found<USBPVDriver>();
    EXPECT_EQ(driver->GetBluetoothName(), "PV00001");
    EXPECT_EQ(driver->GetBluetoothKey(), "1234");
    // The names cover plain ASCII, multi-byte UTF-8, empty text and 15 characters. The key is
    // derived from the name so that it changes too: "Robot-7" gives "98Ro" and the empty name
    // gives "98".
    for (const std::string name : {"Robot-7", "Vettle \xC3\xA9t\xC3\xA9", "", "PV12345-ABCDEFG"}) {
        driver->SetBluetoothName(name);
        driver->SetBluetoothKey("98" + name.substr(0, 2));
        EXPECT_EQ(Robot().BluetoothName(), name);
        EXPECT_EQ(driver->GetBluetoothName(), name);
        EXPECT_EQ(driver->GetBluetoothKey(), "98" + name.substr(0, 2));
    }
    // The driver does not keep the device open between calls.
    EXPECT_FALSE(driver->IsOpen());
}

TEST_F(USBPVDriverTest, FramesAndRepliesOnTheWire)
{
    SimulateTraced("pv,btname=Zed");
    auto driver = Found<USBPVDriver>();
    driver->SetBluetoothName("AB");
    EXPECT_EQ(bus_->Clock().NowMs(), 0);  // a store has no pause
    EXPECT_EQ(driver->GetBluetoothName(), "AB");
    EXPECT_EQ(bus_->Clock().NowMs(), 200);

    const auto trace = Trace();
    // A store is one outgoing report with no reply; a query is a request and an answer.
    ASSERT_EQ(trace.size(), 3u);
    const Bytes name = {0x01, 0x07, 0x41, 0x42, 0x00, 0x1E, 0x10, 0x10, 0x04};
    // The frame starts after the report's first byte, hence the offset of 1. Command 0x07 is
    // followed by the two letters of the name and a closing zero.
    EXPECT_EQ(Bytes(trace[0].bytes.begin() + 1, trace[0].bytes.begin() + 1 + name.size()), name);
    EXPECT_EQ(trace[0].bytes.back(), 0xFF);  // filler after the frame
    const Bytes request = BlockFrame::Build(Bytes{0x06});
    EXPECT_EQ(Bytes(trace[1].bytes.begin() + 1, trace[1].bytes.begin() + 1 + request.size()),
              request);
    EXPECT_FALSE(trace[2].out);
    EXPECT_EQ(Bytes(trace[2].bytes.begin(), trace[2].bytes.begin() + 6),
              (Bytes{0x00, 0x01, 0x06, 'A', 'B', 0x00}));
}

TEST_F(USBPVDriverTest, AReplyWithoutItsZeroIsCutAtTheReportsEnd)
{
    Simulate("pv");
    auto driver = Found<USBPVDriver>();
    const std::string longName(70, 'n');
    driver->SetBluetoothName(longName);
    EXPECT_EQ(Robot().BluetoothName(), longName.substr(0, 63));     // what the robot keeps
    // A 64-byte report loses two bytes to the reply's header, which leaves 62 for text and no room
    // for the closing zero.
    EXPECT_EQ(driver->GetBluetoothName(), longName.substr(0, 62));  // what one report carries
}

// A reply counts only if it starts with 0x01 and then repeats the command asked for. The text runs
// to the first zero or the end of the payload, so "ab" stops before the "c".
TEST_F(USBPVDriverTest, ReplyTextReadsOnlyWellFormedReplies)
{
    struct Case {
        Bytes payload;
        std::uint8_t command;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0x01, 0x06, 'a', 'b', 0x00, 'c'}, 6, "ab"},
        {{0x01, 0x08, '1', '2', '3', '4'}, 8, "1234"},  // no zero: up to the end
        {{0x01, 0x08, 0x00}, 8, ""},
        {{0x01, 0x06, 'a', 0x00}, 8, ""},  // the answer to another request
        {{0x02, 0x06, 'a', 0x00}, 6, ""},
        {{0x01, 0x06, 0xFF, 'x', 0x00}, 6, "\xEF\xBF\xBDx"},  // not UTF-8: replaced
        {{0x01}, 6, ""},
        {{}, 6, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            USBPVDriver::ReplyText(c.payload.data(), static_cast<int>(c.payload.size()), c.command),
            c.text);
    }
}

TEST_F(USBPVDriverTest, NoAnswerGivesAnEmptyTextAfterABoundedWait)
{
    // Message 1 is the request, message 2 the robot's answer, which is lost.
    Simulate("pv,fault=drop@2");
    auto driver = Found<USBPVDriver>();
    EXPECT_EQ(driver->GetBluetoothName(), "");
    // The pause plus a single read timeout: the request is not repeated.
    EXPECT_EQ(bus_->Clock().NowMs(), 200 + HidConnection::kReadReportTimeoutMs);

    Simulate("pv,detach=1");
    driver = Found<USBPVDriver>();
    // Moves the simulated clock on between finding the board and using it. A query then gives an
    // empty text, and a store must not throw.
    bus_->Clock().SleepMs(5);
    EXPECT_EQ(driver->GetBluetoothKey(), "");
    EXPECT_NO_THROW(driver->SetBluetoothKey("1111"));
}

TEST_F(USBPVDriverTest, OtherBoardsHaveNoNameAndIgnoreTheRobotsCommands)
{
    Simulate("tikodsp16");
    auto other = Found<USBDSPEDriver>();
    EXPECT_EQ(other->GetBluetoothName(), "");
    other->SetBluetoothName("X");
    EXPECT_EQ(other->GetBluetoothKey(), "");
}

TEST_F(USBPVDriverTest, NameKeyAndFlashAreKeptWithSimState)
{
    const std::string state = scratch_.File("state");
    Simulate("pv", {.fast = true, .stateDir = state, .traceFile = {}});
    auto driver = Found<USBPVDriver>();
    driver->SetBluetoothName("Kept");
    driver->SetBluetoothKey("4242");
    auto image = MakeImage();
    Fill(*image, 0x400, 256);
    driver->HoldInProgramming();  // as the scheduler does when it lists the board
    driver->WriteChip(image.get(), 256, &host_);
    // Copies the flash now, because the next Simulate replaces this robot.
    const Bytes written(Robot().Flash().Bytes().begin() + 0x400,
                        Robot().Flash().Bytes().begin() + 0x500);
    // State has to be saved before the second Simulate, which loads it from the same directory.
    bus_->SaveState();

    Simulate("pv", {.fast = true, .stateDir = state, .traceFile = {}});
    EXPECT_EQ(Robot().BluetoothName(), "Kept");
    driver = Found<USBPVDriver>();
    EXPECT_EQ(driver->GetBluetoothKey(), "4242");
    EXPECT_EQ(
        Bytes(Robot().Flash().Bytes().begin() + 0x400, Robot().Flash().Bytes().begin() + 0x500),
        written);
}

}  // namespace
