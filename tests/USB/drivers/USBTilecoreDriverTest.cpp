/*
 * Drives the serial adapter's driver against a simulated board and, in one test, through a
 * pseudo-terminal and the real serial layer. The firmware model records each command by its
 * letter: X init, Z erase, V data, U address, Y deinit. A complete write therefore reads XZ, then
 * 32 V and a U for each row, then Y. Settings come from the profile, which a test writes before it
 * attaches the board, and RecordingHost collects progress, waits, dialogs and log text. Failures
 * are checked by code, function name and detail.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "USB/RecordingHost.h"
#include "USB/TilecoreTestSupport.h"
#include "USB/USBScheduler.h"
#include "USB/drivers/USBTilecoreDriver.h"
#include "USB/framework/WarningList.h"
#include "platform/LinuxBus.h"
#include "sim/SimBusFixture.h"
#include "sim/boards/SimulatedTilecoresBoard.h"

namespace {

// Start addresses of the two flash areas. The model's byte arrays start at 0, so a base has to be
// subtracted before indexing.
constexpr std::uint32_t kProgramFlash = 0x1D000000;
constexpr std::uint32_t kBootFlash = 0x1FC00000;

// Keeps the driver inside the lifetime of the simulated bus: Attach and TearDown both release it
// before the bus is replaced or taken down.
class USBTilecoreDriverTest : public SimBusFixture {
protected:
    USBTilecoreDriver& Attach(const std::string& specs)
    {
        // The old driver must go while its own bus is still installed, since Simulate replaces
        // that bus.
        driver.reset();
        Simulate(specs);
        driver = std::make_unique<USBTilecoreDriver>();
        // ASSERT_TRUE cannot be used here, because it returns without a value and this function
        // returns a reference.
        EXPECT_TRUE(driver->FindDevice(0)) << specs;
        return *driver;
    }
    void TearDown() override
    {
        // Without this the driver, a member of the derived class, would be destroyed only after
        // the base class has finished its tear-down.
        driver.reset();
        SimBusFixture::TearDown();
    }
    SimulatedTilecoresBoard& Board()
    {
        // Expects the adapter to be the first board listed. The cast to a reference throws
        // std::bad_cast if another kind of board is there.
        return dynamic_cast<SimulatedTilecoresBoard&>(*bus_->Boards().front());
    }
    TilecoresFirmware& Firmware() { return Board().Firmware(); }
    // Copies bytes out by device address: 0x1D001000 becomes index 0x1000. The address must not be
    // below kProgramFlash, and the range is not checked.
    std::vector<std::uint8_t> Program(std::uint32_t address, std::size_t count)
    {
        const auto& bytes = Firmware().ProgramFlash().Bytes();
        const auto from = bytes.begin() + (address - kProgramFlash);
        return std::vector<std::uint8_t>(from, from + static_cast<long>(count));
    }
    // The commands of one row: 32 data commands of 64 bytes make 2,048 bytes, and the address
    // command then programs them.
    static std::string Row(const std::string& between = "")
    {
        return std::string(32, 'V') + "U" + between;
    }

    ProfileFolder profile;
    // Lives as long as the test, so events and log text pile up over several Attach calls. Tests
    // that compare them in a loop clear them first.
    RecordingHost host;
    std::unique_ptr<USBTilecoreDriver> driver;
};

TEST_F(USBTilecoreDriverTest, FindsTheAdapterByVendorAndTheConfiguredProductId)
{
    // The second adapter has the right vendor but another product ID, the third the right product
    // ID but another vendor. With the default settings only the first one matches.
    Simulate("tilecores;tilecores,pid=0x0030,name=other;test,class=com,pid=0x002D,vid=0x04D8");
    USBTilecoreDriver found;
    ASSERT_TRUE(found.FindDevice(0));
    EXPECT_EQ(found.Info().portName, "sim/tty/tilecores");
    EXPECT_EQ(found.Info().kind, 24);
    EXPECT_EQ(found.Info().chipId, 6241);
    EXPECT_EQ(found.GetBoardType(), 24);
    EXPECT_EQ(found.GetDeviceIDString(), "Vid_12bf&Pid_002d");
    EXPECT_FALSE(found.IsOpen());
    EXPECT_FALSE(USBTilecoreDriver().FindDevice(1)) << "the other maker's adapter is not taken";

    // The setting is read as hexadecimal, so 0030 selects the adapter with pid=0x0030 and the one
    // with the default ID is passed over.
    profile.Write("[Debug]\nTilecorePid=0030\n");
    USBTilecoreDriver configured;
    ASSERT_TRUE(configured.FindDevice(0));
    EXPECT_EQ(configured.Info().portName, "sim/tty/other");

    USBScheduler scheduler;
    scheduler.Enumerate(true);
    // The scheduler follows the same setting: three adapters are attached and one is counted.
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.CurrentDevice().kind, 24);
}

TEST_F(USBTilecoreDriverTest, ARowIs32DataCommandsAndItsAddressMostSignificantByteFirst)
{
    // With the setting at 1 the bytes of a four-byte word arrive reversed: 01 02 03 04 is stored
    // as 04 03 02 01.
    const struct {
        const char* setting;
        std::vector<std::uint8_t> stored;
    } cases[] = {{"", {0x01, 0x02, 0x03, 0x04}},
                 {"Endinness=1\n", {0x04, 0x03, 0x02, 0x01}}};
    for (const auto& c : cases) {
        profile.Write(std::string("[Debug]\n") + c.setting);
        Attach("tilecores");
        host.events.clear();
        TestImage image;
        image.image.blockSize = 2048;
        auto bytes = Pattern(2048, 0x40);
        bytes[0] = 0x01, bytes[1] = 0x02, bytes[2] = 0x03, bytes[3] = 0x04;
        image.Put(kProgramFlash + 0x1000, bytes);
        EXPECT_EQ(driver->WriteChip(&image.image, 2048, &host), 1);
        EXPECT_EQ(Firmware().Commands(), "XZ" + Row() + "Y") << c.setting;
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list. The same form is used in the tests below.
        EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();
        EXPECT_EQ(Program(kProgramFlash + 0x1000, 4), c.stored) << c.setting;
        EXPECT_EQ(host.log, "") << "good acknowledgements are not logged";
        // Progress advances once per data command, not once per row.
        EXPECT_EQ(host.Count("step"), 32);
        EXPECT_EQ(host.Count("wait 50"), 1);
    }
}

TEST_F(USBTilecoreDriverTest, QualifyingBlocksArePaddedToFullRowsAndBootFlashNeedsTheSwitch)
{
    for (const bool writeConfig : {false, true}) {
        profile.Write("");
        Attach("tilecores");
        host.commandLine.writeConfig = writeConfig;
        TestImage image;
        image.image.blockSize = 2048;
        // A partly filled row: bytes 100 to 2047 come from the image's block as 0xFF, which the
        // checks below sample.
        image.Put(kProgramFlash, Pattern(100, 0x11));
        // The last row of program flash: its block ends exactly at the end of the range.
        image.Put(0x1D1FF800, Pattern(2048, 0x22));
        image.Put(kBootFlash, Pattern(64, 0x33));
        image.Put(0x20000000, Pattern(16, 0x44));  // outside both ranges
        EXPECT_EQ(driver->WriteChip(&image.image, 2048, &host), 1);
        // Two rows of program flash, plus the boot flash row when the switch is set. The piece at
        // 0x20000000 adds no command in either case.
        EXPECT_EQ(Firmware().Commands(), "XZ" + Row() + Row() + (writeConfig ? Row() : "") + "Y");
        EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();
        EXPECT_EQ(Program(kProgramFlash, 100), Pattern(100, 0x11));
        EXPECT_EQ(Program(kProgramFlash + 100, 4), std::vector<std::uint8_t>(4, 0xFF));
        EXPECT_EQ(Program(0x1D1FF800, 2048), Pattern(2048, 0x22));
        EXPECT_EQ(Firmware().BootFlash().Bytes()[0], writeConfig ? 0x33 : 0xFF);
    }
}

TEST_F(USBTilecoreDriverTest, ABlockShorterThanARowIsPaddedWithZeros)
{
    Attach("tilecores");
    TestImage image;
    image.image.blockSize = 256;
    image.Put(kProgramFlash + 0x800, Pattern(100, 0x11));
    EXPECT_EQ(driver->WriteChip(&image.image, 256, &host), 1);
    EXPECT_EQ(Firmware().Commands(), "XZ" + Row() + "Y");
    // Two kinds of padding meet in this row: the image fills its 256-byte block with 0xFF from
    // byte 100 on, and the driver fills the other 2048 - 256 = 1,792 bytes with zeros.
    EXPECT_EQ(Program(kProgramFlash + 0x800 + 100, 4), std::vector<std::uint8_t>(4, 0xFF));
    EXPECT_EQ(Program(kProgramFlash + 0x800 + 256, 1792), std::vector<std::uint8_t>(1792, 0));
}

// Data only where the board does not write is no write: the board is neither initialised nor
// erased, and the program it holds stays.
TEST_F(USBTilecoreDriverTest, AnImageWithNothingToWriteFailsBeforeTheBoardIsErased)
{
    for (const bool writeConfig : {false, true}) {
        Attach("tilecores");
        host.commandLine.writeConfig = writeConfig;
        // A programmed byte serves as a marker: an erase would turn it into 0xFF.
        Firmware().ProgramFlash().Bytes()[0] = 0x00;
        TestImage image;
        image.Put(0x100, {1, 2, 3});
        // Boot flash data counts as unwritable only while the switch is off. With it on, this
        // piece would make the image writable and the expected failure would not occur.
        if (!writeConfig) {
            image.Put(kBootFlash, {4, 5});
        }
        const CorvaneException failure =
            FailureOf([&] { driver->WriteChip(&image.image, 2048, &host); });
        EXPECT_EQ(failure.code, 2);
        EXPECT_EQ(failure.functionName, "USBTilecoreDriver::WriteChip");
        // Comparing the position with 0 requires the detail to start with this text. What follows
        // differs between the two passes and is left open.
        EXPECT_EQ(failure.detail.find("nothing of the program can be written: its data at "
                                      "[000100]-[000102]"),
                  0u)
            << failure.detail;
        EXPECT_EQ(Firmware().Commands(), "");
        EXPECT_EQ(Firmware().ProgramFlash().Bytes()[0], 0x00);
    }

    TestImage empty;
    // An image without data has its own code, 18, unlike one whose data lies in the wrong places,
    // which gives 2.
    ExpectFailure(18, "USBTilecoreDriver::WriteChip", [&] { driver->WriteChip(&empty.image, 0, &host); });
}

TEST_F(USBTilecoreDriverTest, WithIgnoreReturnNothingIsReadAndEveryAcknowledgementCounts)
{
    profile.Write("[Debug]\nIgnoreReturn=1\n");
    Attach("tilecores");
    TestImage image;
    image.Put(kProgramFlash, Pattern(64, 0x55));
    WarningList.clear();
    EXPECT_EQ(driver->WriteChip(&image.image, 2048, &host), 1);
    // Every answer is still waiting, once the line has carried them: 36 commands of five bytes.
    bus_->Clock().SleepMs(5000);
    // Init, erase, 32 data commands, address and deinit make 36. Even one after the other, the
    // 2,196 bytes out and 180 back take about 2.5 s at 9600 baud, so the 5 s pause is enough.
    EXPECT_EQ(Board().BytesWaiting("serial"), 36 * 5);
    EXPECT_EQ(host.log, "");
    // The write still returns 1, so this warning is what tells the user that the result is
    // unconfirmed.
    ASSERT_EQ(WarningList.size(), 1u);
    EXPECT_EQ(WarningList[0].text, "IgnoreReturn is set: the board's acknowledgements were not "
                                   "read, so nothing confirms that the rows were written");
    WarningList.clear();
}

// The board cannot send its flash back: each acknowledgement is all that shows a command did
// its work. One that is missing, malformed or refusing ends the write or erase there, naming
// the command and the row, and is logged.
TEST_F(USBTilecoreDriverTest, EveryAcknowledgementCounts)
{
    // Messages: ":X" 1, ";\n" 2, its answer 3, ":Z" 4, ";\n" 5, its answer 6, then four for
    // each data command (":V", the data, ";\n", the answer: 7-10 for the first), four for the
    // address command (135-138) and three for deinit (139-141).
    const struct {
        // The number after @ is the message the fault strikes, counted as above. In corrupt@6:2
        // byte 2 of the erase answer, the status 1, arrives as 0xFE. In remove@20 the adapter goes
        // during the data of command 4, whose messages are 19 to 22.
        const char* fault;
        bool erase;  // EraseChip instead of WriteChip
        int code;
        // Compared as a whole, including bytes from 0x80 up, which are printed sign-extended: 0xFE
        // appears as fffffffe.
        const char* detail;
        const char* log;
    } cases[] = {
        {"drop@3", false, 6, "init not confirmed: Error: No return.",
         "Init send. Rx = Error: No return.\r\n"},
        {"corrupt@6:2", false, 6,
         "erase not confirmed: Error: unexpected return: <3a><5a><fffffffe><3b><a>.",
         "Erase send. Rx = Error: unexpected return: <3a><5a><fffffffe><3b><a>.\r\n"},
        {"drop@10", false, 6,
         "data command 1 of 32 for the row at 0x1D000000 not confirmed: Error: No return.",
         "Data send. Rx = Error: No return.\r\n"},
        {"truncate@14:3", false, 6,
         "data command 2 of 32 for the row at 0x1D000000 not confirmed: Error: <3> bytes "
         "returned.",
         "Data send. Rx = Error: <3> bytes returned.\r\n"},
        {"drop@138", false, 6,
         "the address command programming the row at 0x1D000000 not confirmed: Error: No "
         "return.",
         "Address send. Rx = Error: No return.\r\n"},
        {"drop@141", false, 6, "deinit not confirmed: Error: No return.",
         "Deinit send. Rx = Error: No return.\r\n"},
        {"remove@20", false, 40,
         "the serial port has gone at data command 4 of 32 for the row at 0x1D000000",
         "Data send. Rx = Error: No return.\r\n"},
        {"drop@6", true, 6, "erase not confirmed: Error: No return.",
         "Erase send. Rx = Error: No return.\r\n"},
    };
    for (const auto& c : cases) {
        // Every case gets a new board, so message numbers start again at 1.
        Attach(std::string("tilecores,fault=") + c.fault);
        host.log.clear();
        TestImage image;
        image.Put(kProgramFlash, Pattern(64, 0x55));
        // Read from the bus's simulated clock, not from the wall clock. The limit below shows that
        // a failure ends the operation, without a further wait for each remaining command.
        const auto before = bus_->Clock().NowMs();
        const CorvaneException failure = FailureOf([&] {
            if (c.erase) {
                driver->EraseChip(0, 2048, &host);
            } else {
                driver->WriteChip(&image.image, 2048, &host);
            }
        });
        // A missing or bad answer gives 6, whereas a port that has disappeared gives 40, even
        // though the log line reads the same as for a missing answer.
        EXPECT_EQ(failure.code, c.code) << c.fault;
        EXPECT_EQ(failure.functionName,
                  c.erase ? "USBTilecoreDriver::EraseChip" : "USBTilecoreDriver::WriteChip");
        EXPECT_EQ(failure.detail, c.detail) << c.fault;
        EXPECT_EQ(host.log, c.log) << c.fault;
        EXPECT_LT(bus_->Clock().NowMs() - before, 5000) << c.fault;
    }
}

// A row the controller refuses is answered with status 0: here a block of 256 bytes that does
// not start a row, so that its row address is not on a row boundary.
TEST_F(USBTilecoreDriverTest, ARowTheControllerRefusesFailsTheWrite)
{
    Attach("tilecores");
    TestImage image;
    image.image.blockSize = 256;
    // Rows are 0x800 bytes long, so 0x1D000100 lies inside a row. The driver sends it all the
    // same, and the refusal comes from the controller.
    image.Put(kProgramFlash + 0x100, Pattern(16, 0x11));
    const CorvaneException failure = FailureOf([&] { driver->WriteChip(&image.image, 256, &host); });
    EXPECT_EQ(failure.code, 6);
    EXPECT_EQ(failure.detail,
              "the address command programming the row at 0x1D000100 not confirmed: Error: "
              "unexpected return: <3a><55><0><3b><a>.");
    // There is no Y at the end: after a refused row the driver stops without sending deinit.
    EXPECT_EQ(Firmware().Commands(), "XZ" + Row());
    const auto refusals = Board().TakeRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("row at 0x1D000100 outside the flash or not on a row boundary"),
              std::string::npos);
}

// The wait for an acknowledgement covers the line time of the command and of its answer (a data
// command and its answer take 76 ms at 9600 baud), so that even a "ReturnWait" of 1 ms, 20 ms in
// all, does not give up on an answer that is still on its way.
TEST_F(USBTilecoreDriverTest, TheAcknowledgementWaitCoversTheLineTime)
{
    profile.Write("[Debug]\nReturnWait=1\n");
    Attach("tilecores");
    ASSERT_TRUE(driver->SendDebugCommand(USBTilecoreDriver::DebugInit, &host));  // opens the port
    TestImage image;
    image.image.blockSize = 2048;
    image.Put(kProgramFlash, Pattern(2048, 0x21));
    // Taken with the port already open, so that opening it is not measured. The bytes sent are 32
    // * 68 for data, 8 for the address and 3 * 4 for init, erase and deinit, 2,196 in all. With
    // 180 bytes of answers and ten bits per byte that is at least 2,475 ms.
    const auto before = bus_->Clock().NowMs();
    EXPECT_EQ(driver->WriteChip(&image.image, 2048, &host), 1);
    EXPECT_EQ(Program(kProgramFlash, 2048), Pattern(2048, 0x21));
    // Init, erase, 32 data commands, the address and deinit: 2,196 bytes out and 36
    // acknowledgements of five bytes back, one after the other.
    EXPECT_GE(bus_->Clock().NowMs() - before, (2196 + 36 * 5) * 10 * 1000 / 9600);
}

TEST_F(USBTilecoreDriverTest, EraseAndDebugCommandsSendTheirTextAndLogEveryAnswer)
{
    // The address is decimal: 486541312 is 0x1D000800, the second row. The doubled backslashes put
    // single ones into the file, where Qt's byte array notation makes them the bytes 1 to 4.
    profile.Write("[Debug]\nAddress=486541312\nData=@ByteArray(\\x1\\x2\\x3\\x4)\n");
    Attach("tilecores");
    Firmware().ProgramFlash().Bytes()[5] = 0x00;
    driver->EraseChip(0, 2048, &host);
    EXPECT_EQ(Firmware().Commands(), "XZY");
    EXPECT_EQ(Firmware().ProgramFlash().Bytes()[5], 0xFF);
    // EraseChip, like WriteChip, stays silent about good answers, while the debug commands below
    // log each answer when they are given a host.
    EXPECT_EQ(host.log, "");

    EXPECT_TRUE(driver->SendDebugCommand(USBTilecoreDriver::DebugInit, &host));
    EXPECT_TRUE(driver->SendDebugCommand(USBTilecoreDriver::DebugData, &host));
    // 6 is not a command the driver knows: the call returns false and adds nothing to the log.
    EXPECT_FALSE(driver->SendDebugCommand(6, &host));
    EXPECT_EQ(host.log, "Init send. Rx = OK.\r\nData send. Rx = OK.\r\n");
    // 31 more data commands fill the row; the address setting (0x1D000800) programs it.
    for (int i = 0; i < 31; ++i) {
        // A null host is accepted and nothing is logged. With the data command sent above, this
        // makes the 32 that a row needs.
        driver->SendDebugCommand(USBTilecoreDriver::DebugData, nullptr);
    }
    host.log.clear();
    EXPECT_TRUE(driver->SendDebugCommand(USBTilecoreDriver::DebugAddress, &host));
    EXPECT_TRUE(driver->SendDebugCommand(USBTilecoreDriver::DebugDeinit, &host));
    EXPECT_EQ(host.log, "Address send. Rx = OK.\r\nDeinit send. Rx = OK.\r\n");
    // The four configured bytes are followed by zeros, not by the 0xFF of erased flash, so the
    // rest of the data command is sent as zeros.
    EXPECT_EQ(Program(0x1D000800, 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();

    // Without a "Data" setting the data command sends nothing.
    profile.Write("");
    const std::string before = Firmware().Commands();
    EXPECT_FALSE(driver->SendDebugCommand(USBTilecoreDriver::DebugData, &host));
    EXPECT_EQ(Firmware().Commands(), before);
}

TEST_F(USBTilecoreDriverTest, ReadingAreaOneOpensTheDebuggingDialogAndNothingIsRead)
{
    Attach("tilecores");
    // The 0xAB filling reveals any write to the buffer, both when the dialog opens and when the
    // call fails.
    std::vector<std::uint8_t> buffer(16, 0xAB);
    EXPECT_EQ(driver->ReadChip(16, 0, buffer.data(), &host, 1), 1);
    EXPECT_EQ(host.Count("debug dialog"), 1);
    for (const int area : {0, 2, 3}) {
        ExpectFailure(16, "USBTilecoreDriver::ReadChip",
                      [&] { driver->ReadChip(16, 0, buffer.data(), &host, area); });
    }
    // Still one: the refused areas must not open the dialog.
    EXPECT_EQ(host.Count("debug dialog"), 1);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(16, 0xAB));
    EXPECT_TRUE(Firmware().Commands().empty());
}

TEST_F(USBTilecoreDriverTest, AMissingOverridePortIsABadComport)
{
    profile.Write("[Debug]\nPortOverride=sim/tty/nosuch\n");
    // Finding the board succeeds, because the simulated adapter is there. The override takes
    // effect when WriteChip opens the port, which is where the failure appears.
    Attach("tilecores");
    TestImage image;
    image.Put(kProgramFlash, {1});
    ExpectFailure(56, "QnSerialPort::QnSerialPort", [&] { driver->WriteChip(&image.image, 0, &host); });
}

// The real serial layer end to end: the driver opens a pseudo-terminal through "PortOverride"
// on the Linux bus, and the controller's firmware answers on the other end.
TEST(TilecoresOverPseudoTerminalTest, WritesRowsAndLogsBadAnswersThroughTheRealSerialLayer)
{
    ProfileFolder profile;
    // Declared before the firmware, whose callback keeps a reference to it.
    std::vector<std::string> refusals;
    TilecoresFirmware firmware([&refusals](const std::string& reason) { refusals.push_back(reason); });
    // Held both while the firmware handles bytes and while the test reads its state, so that the
    // two cannot overlap.
    std::mutex firmwareMutex;
    PtyBoard board([&](std::span<const std::uint8_t> bytes) {
        std::lock_guard lock(firmwareMutex);
        return firmware.Feed(bytes);
    });
    ASSERT_FALSE(board.Port().empty());
    profile.Write("[Debug]\nPortOverride=" + board.Port() + "\n");
    // The previous bus is kept and put back at the end. The assertion above comes before the
    // exchange, so leaving there changes nothing.
    auto previous = InstallDeviceBus(std::make_shared<LinuxBus>());
    {
        // The inner scope destroys the driver, and with it its port, before the previous bus is
        // reinstalled.
        RecordingHost host;
        USBTilecoreDriver driver;
        TestImage image;
        image.image.blockSize = 2048;
        image.Put(kProgramFlash, Pattern(2048, 0x61)).Put(kProgramFlash + 0x800, Pattern(300, 0x62));
        EXPECT_EQ(driver.WriteChip(&image.image, 2048, &host), 1);
        EXPECT_EQ(host.log, "");
        EXPECT_TRUE(board.LineIs9600Baud8N1());
        {
            // The scope around this lock ends before the driver is used again. Holding it longer
            // would block the answering callback, and with it the driver's next command.
            std::lock_guard lock(firmwareMutex);
            EXPECT_EQ(firmware.Commands(), "XZ" + std::string(32, 'V') + "U" +
                                               std::string(32, 'V') + "UY");
            EXPECT_TRUE(refusals.empty());
            const auto& flash = firmware.ProgramFlash().Bytes();
            EXPECT_EQ(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 2048),
                      Pattern(2048, 0x61));
            EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + 0x800, flash.begin() + 0x800 + 300),
                      Pattern(300, 0x62));
        }

        // Bad answers of the debugging dialog's commands are log lines, whatever the line
        // delivers.
        const struct {
            // The cases are one byte too many, a wrong status with a wrong last byte, silence, and
            // a flood. Of the 40 bytes in the last one the log reports 16, and 0x8A is printed
            // sign-extended.
            std::vector<std::uint8_t> answer;
            const char* log;
        } cases[] = {
            {{':', 'X', 1, ';', '\n', '\n'}, "Init send. Rx = Error: <6> bytes returned.\r\n"},
            {{':', 'X', 0, ';', 0x8A}, "Init send. Rx = Error: unexpected return: "
                                         "<3a><58><0><3b><ffffff8a>.\r\n"},
            {{}, "Init send. Rx = Error: No return.\r\n"},
            {std::vector<std::uint8_t>(40, 'x'), "Init send. Rx = Error: <16> bytes returned.\r\n"},
        };
        for (const auto& c : cases) {
            board.SetAnswer([&c](std::span<const std::uint8_t> bytes) {
                // Answers the write that starts with ":X". The ";\n" sent after it gets nothing,
                // so the prepared answer goes out once. The size check guards the access to
                // bytes[1].
                return bytes.size() >= 2 && bytes[1] == 'X' ? c.answer : std::vector<std::uint8_t>{};
            });
            host.log.clear();
            EXPECT_FALSE(driver.SendDebugCommand(USBTilecoreDriver::DebugInit, &host));
            EXPECT_EQ(host.log, c.log);
            // The handler above refers to c, so it is replaced before the loop moves on.
            board.SetAnswer([](std::span<const std::uint8_t>) { return std::vector<std::uint8_t>{}; });
        }

        // A row the board answers with status 0 fails the write on the real line too.
        board.SetAnswer([&](std::span<const std::uint8_t> bytes) {
            std::lock_guard lock(firmwareMutex);
            auto answer = firmware.Feed(bytes);
            // Answers are five bytes long, with the command letter at 1 and the status at 2. The
            // firmware works as usual and only the reply to U is altered: 3a 55 01 3b 0a becomes
            // 3a 55 00 3b 0a. The bound keeps i + 2 inside an answer that is empty or cut short.
            for (std::size_t i = 0; i + 2 < answer.size(); i += 5) {
                answer[i + 2] = answer[i + 1] == 'U' ? 0 : answer[i + 2];
            }
            return answer;
        });
        const CorvaneException refused =
            FailureOf([&] { driver.WriteChip(&image.image, 2048, &host); });
        EXPECT_EQ(refused.code, 6);
        EXPECT_EQ(refused.detail,
                  "the address command programming the row at 0x1D000000 not confirmed: Error: "
                  "unexpected return: <3a><55><0><3b><a>.");
    }
    InstallDeviceBus(previous);
}

}  // namespace
