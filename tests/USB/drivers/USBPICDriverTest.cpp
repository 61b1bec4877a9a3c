/*
 * Checks how the PIC bootloader driver recognises its boards, exchanges packets, and reads program
 * memory, EEPROM and configuration. Attach() plugs in a simulated board, whose options can add
 * faults, and returns a driver that has found it but not opened it. ReadChip, Execute and
 * HoldInProgramming open and close the board themselves, while SendReceive and GetFlashSize are
 * called here after an explicit Open(). The tests compare the packets from Sent(), the bytes
 * delivered and the progress calls recorded by host. Fault positions count messages in both
 * directions, so message 1 is the first command and message 2 its reply.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "scripts/ParseCsvFile.h"

namespace {

class USBPICDriverTest : public PicBoardFixture {};

TEST_F(USBPICDriverTest, FindDeviceTakesTheKindAndChipFromTheProductId)
{
    const struct {
        const char* board;
        int kind;
        int chipId;
        const char* productId;
    } cases[] = {
        {"pc", 1, 4640, "00A0"},     {"volc", 2, 4640, "0120"},   {"hlpic", 3, 4672, "0200"},
        {"tiko28", 4, 4704, "00C0"}, {"tiko40", 5, 4640, "00D0"},
    };
    for (const auto& c : cases) {
        USBPICDriver& found = Attach(c.board);
        EXPECT_EQ(found.GetBoardType(), c.kind) << c.board;
        EXPECT_EQ(found.Info().chipId, c.chipId) << c.board;
        EXPECT_EQ(HardwareIdField(found.Info().hardwareId, 17), c.productId) << c.board;
        // Only one board is attached, so a second index must find nothing.
        EXPECT_FALSE(USBPICDriver().FindDevice(1)) << c.board;
        int chipId = 0;
        int family = 0;
        found.CheckChipID(&chipId, &family);
        EXPECT_EQ(chipId, c.chipId);
        EXPECT_EQ(family, 18);
    }
    // Other boards on the same interface class are not PIC bootloaders.
    Simulate("test,pid=0x0020;test,pid=0x00B0;tiko40,attach=0");
    USBPICDriver driver;
    // The two boards listed first are passed over without using up an index, so index 0 is already
    // the tiko40.
    ASSERT_TRUE(driver.FindDevice(0));
    EXPECT_EQ(driver.GetBoardType(), 5);
    EXPECT_FALSE(USBPICDriver().FindDevice(1));
}

TEST_F(USBPICDriverTest, FreshDriverHasNoChipAndOpensNothing)
{
    USBPICDriver driver;
    // The value -5 shows which outputs are written: without a board the chip id becomes 0, while
    // the family is left as it was.
    int chipId = -5;
    int family = -5;
    driver.CheckChipID(&chipId, &family);
    EXPECT_EQ(chipId, 0);
    EXPECT_EQ(family, -5);
    EXPECT_FALSE(driver.Open());
    EXPECT_FALSE(driver.IsOpen());
    // Closing must be harmless on a driver that was never opened, and again when repeated.
    driver.Close();
    driver.Close();
    // Both flags start as false, so true can only come from the call, which needs no board.
    bool eeprom = false;
    bool config = false;
    driver.GetOptionalAreas(&eeprom, &config);
    EXPECT_TRUE(eeprom && config);
}

TEST_F(USBPICDriverTest, SendReceiveTellsFullShortAndFailedTransfers)
{
    // Message 2 is the first reply (cut to 2 bytes), message 4 the second (lost).
    USBPICDriver& pic = Attach("tiko40,fault=truncate@2:2+drop@4");
    const std::uint8_t version[] = {0x00, 0x02};
    std::array<std::uint8_t, 8> reply{};
    int length = 4;
    // SendReceive returns 1 for a full reply, 2 for a short one and 6 for a failure. This call on
    // a closed driver puts no message on the wire, so the counts in the fault string start after
    // Open().
    EXPECT_EQ(pic.SendReceive(version, 2, reply.data(), &length, 1000, 1000), 6);  // not open

    ASSERT_TRUE(pic.Open());
    length = 4;
    EXPECT_EQ(pic.SendReceive(version, 2, reply.data(), &length, 1000, 1000), 2);
    EXPECT_EQ(length, 2);

    const auto before = bus_->Clock().NowMs();
    length = 4;
    // The two timeouts differ on purpose: 700 ms pass, so it is the last argument that limits the
    // wait for the reply.
    EXPECT_EQ(pic.SendReceive(version, 2, reply.data(), &length, 1000, 700), 6);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(bus_->Clock().NowMs() - before, 700);

    length = 4;
    // A lost reply does not close the pipes, so the next exchange works without reopening.
    EXPECT_EQ(pic.SendReceive(version, 2, reply.data(), &length, 1000, 1000), 1);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[1], 0x02);
    EXPECT_TRUE(pic.IsOpen());
}

TEST_F(USBPICDriverTest, ReplyLongerThanAskedNeverPassesTheGivenLength)
{
    USBPICDriver& pic = Attach("tiko40");
    ASSERT_TRUE(pic.Open());
    // Ask for 3 bytes of a 4-byte version reply into a buffer whose 4th byte is a guard.
    const std::uint8_t version[] = {0x00, 0x02};
    std::array<std::uint8_t, 4> reply;
    reply.fill(0xEE);
    int length = 3;
    // The result is 1 because all 3 bytes asked for arrived; the extra byte is not an error.
    EXPECT_EQ(pic.SendReceive(version, 2, reply.data(), &length, 1000, 1000), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(reply[3], 0xEE);
}

TEST_F(USBPICDriverTest, HoldInProgrammingAsksTheVersionAndCloses)
{
    USBPICDriver& pic = Attach("tiko28");
    pic.HoldInProgramming();
    EXPECT_EQ(Sent(), std::vector<std::string>{"0002"});
    EXPECT_FALSE(pic.IsOpen());

    // The lost version reply gives code 6, a transport failure on an open board.
    Attach("tiko28,fault=drop@2");
    ExpectFailure(6, "USBPICDriver::HoldInProgramming", [&] { driver->HoldInProgramming(); });

    Attach("tiko28,detach=10");
    // Sleeping 20 ms moves the simulated clock past detach=10, so the board is gone before the
    // call and the code is 17 instead of 6.
    bus_->Clock().SleepMs(20);
    ExpectFailure(17, "USBPICDriver::HoldInProgramming", [&] { driver->HoldInProgramming(); });
}

TEST_F(USBPICDriverTest, ExecuteStartsTheProgramWithoutWaitingForAReply)
{
    USBPICDriver& pic = Attach("pc");
    EXPECT_EQ(pic.Execute(0), 1);
    // The single byte 0xFE is all that is sent; the start is confirmed through the simulated
    // board's own counter.
    EXPECT_EQ(Sent(), std::vector<std::string>{"fe"});
    EXPECT_EQ(Board().StartCount(), 1);
    EXPECT_FALSE(pic.IsOpen());

    Attach("pc,detach=10");
    bus_->Clock().SleepMs(20);
    ExpectFailure(17, "USBPICDriver::Execute", [&] { driver->Execute(1); });
}

TEST_F(USBPICDriverTest, ProgramMemoryIsReadIn59BytePackets)
{
    USBPICDriver& pic = Attach("tiko40");
    std::vector<std::uint8_t> buffer(120, 0x11);
    EXPECT_EQ(pic.ReadChip(120, 0x800, buffer.data(), &host, ReadAreaProgram), 1);
    // A packet is command, length, then the address with its low byte first. 120 bytes split into
    // 59 + 59 + 2, at 0x800, 0x83B and 0x876, so the last packet is 01 02 76 08 00.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"013b000800", "013b3b0800", "0102760800"}));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), Flash().begin() + 0x800));
    // The progress range is the number of packets, here 3, and each packet gives one step and a
    // short wait.
    EXPECT_EQ(host.events, (std::vector<std::string>{"range 0 3", "pos 0", "step", "wait 10",
                                                     "step", "wait 10", "step", "wait 10",
                                                     "pos 1", "wait 100"}));
    EXPECT_FALSE(pic.IsOpen());
}

TEST_F(USBPICDriverTest, EepromReadTransfers256BytesButStoresOnlyTheLengthAsked)
{
    constexpr std::size_t kGuard = 64;
    // The lengths cover less than one packet, both sides of the 256-byte limit, and more than the
    // EEPROM holds.
    for (const int length : {8, 1, 255, 256, 300}) {
        USBPICDriver& pic = Attach("tiko40");
        auto& eeprom = Board().Chip().Eeprom().Bytes();
        // Descending values differ at every position, so a shifted or repeated packet would show.
        for (int i = 0; i < 256; ++i) {
            eeprom[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
        }
        // The caller's bytes, then a guard region that must stay untouched.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length) + kGuard, 0xAA);
        EXPECT_EQ(pic.ReadChip(length, 0xF00000, buffer.data(), &host, ReadAreaEeprom), 1);

        // For 300 only 256 bytes are stored, so the caller's last 44 bytes must keep 0xAA just
        // like the guard.
        const auto stored = static_cast<std::size_t>(std::min(length, 256));
        EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.begin() + stored, buffer.begin())) << length;
        const auto untouched = [](std::uint8_t b) { return b == 0xAA; };
        EXPECT_TRUE(std::all_of(buffer.begin() + stored, buffer.end(), untouched)) << length;
        // The bootloader is still asked for the whole EEPROM, in 59-byte packets.
        EXPECT_EQ(Sent(), (std::vector<std::string>{"043b000000", "043b3b0000", "043b760000",
                                                    "043bb10000", "0414ec0000"}))
            << length;
        EXPECT_FALSE(pic.IsOpen());
    }
}

TEST_F(USBPICDriverTest, ConfigurationReadTakes14BytesOneByOneAndNeverMoreThanAsked)
{
    USBPICDriver& pic = Attach("hlpic");
    const auto& config = Board().Chip().Config().Bytes();
    std::vector<std::uint8_t> buffer(16, 0xAA);
    // The start argument is 0, yet the packets address 0x300000 to 0x30000D: the configuration
    // area has a fixed base.
    EXPECT_EQ(pic.ReadChip(14, 0, buffer.data(), &host, ReadAreaConfig), 1);
    EXPECT_TRUE(std::equal(config.begin(), config.end(), buffer.begin()));
    EXPECT_EQ(buffer[14], 0xAA);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 14u);
    EXPECT_EQ(sent.front(), "0601000030");
    EXPECT_EQ(sent.back(), "06010d0030");

    std::vector<std::uint8_t> small(8, 0xAA);
    EXPECT_EQ(pic.ReadChip(6, 0, small.data(), &host, ReadAreaConfig), 1);
    EXPECT_TRUE(std::equal(config.begin(), config.begin() + 6, small.begin()));
    EXPECT_EQ(small[6], 0xAA);
}

TEST_F(USBPICDriverTest, BadReadArgumentsFailWith19BeforeTouchingTheBoard)
{
    USBPICDriver& pic = Attach("tiko40");
    std::vector<std::uint8_t> buffer(16);
    // These values lie outside the accepted areas. ReadChip must reject them, like a negative
    // length or a null buffer, before it sends a packet.
    for (int area : {0, 4, -1}) {
        ExpectFailure(19, "USBPICDriver::ReadChip",
                      [&] { pic.ReadChip(16, 0x800, buffer.data(), &host, area); });
    }
    ExpectFailure(19, "USBPICDriver::ReadChip",
                  [&] { pic.ReadChip(-1, 0x800, buffer.data(), &host, ReadAreaProgram); });
    ExpectFailure(19, "USBPICDriver::ReadChip",
                  [&] { pic.ReadChip(16, 0x800, nullptr, &host, ReadAreaProgram); });
    EXPECT_TRUE(Sent().empty());
}

TEST_F(USBPICDriverTest, ReadFailuresTellTransportEchoAndShortReplies)
{
    // 59 bytes fit one packet, so message 2 is the only reply. Five header bytes come before the
    // data, so cutting the reply to 30 bytes leaves 25 of the 59.
    const struct {
        const char* fault;
        int code;
    } cases[] = {
        {"drop@2", 6},          // no reply
        {"corrupt@2:0", 20},    // the command is not echoed
        {"corrupt@2:1", 20},    // the length is not echoed
        {"truncate@2:30", 6},   // part of the data is missing
        {"remove@1", 6},        // unplugged while sending
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(std::string("tiko40,fault=") + c.fault);
        std::vector<std::uint8_t> buffer(59);
        // The failure names ReadFLASH, the inner step that talks to the board, whereas bad
        // arguments are reported under ReadChip.
        ExpectFailure(c.code, "USBPICDriver::ReadFLASH",
                      [&] { pic.ReadChip(59, 0x800, buffer.data(), &host, ReadAreaProgram); });
    }
}

TEST_F(USBPICDriverTest, FlashSizeComesFromTheDeviceIdBytes)
{
    // 0x1227 differs from 0x1220 only in its low bits and gives the same size. An id that is not
    // recognised gives 0 instead of a failure.
    const struct {
        const char* devid;
        int size;
    } cases[] = {
        {"0x1220", 0x6000}, {"0x1260", 0x6000}, {"0x1200", 0x8000}, {"0x1240", 0x8000},
        {"0x1227", 0x6000},  // revision bits do not matter
        {"0x1280", 0},       {"0x5500", 0}, {"0x0000", 0},
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(std::string("tiko40,devid=") + c.devid);
        ASSERT_TRUE(pic.Open());
        EXPECT_EQ(pic.GetFlashSize(), c.size) << c.devid;
        // The id is read as two single bytes, at 0x3FFFFE and 0x3FFFFF, with the configuration
        // read command.
        EXPECT_EQ(Sent(), (std::vector<std::string>{"0601feff3f", "0601ffff3f"})) << c.devid;
    }
}

TEST_F(USBPICDriverTest, ChipDataComesFromTheCustomTableByDefault)
{
    USBPICDriver driver;
    ParseCsvFile chip;
    EXPECT_EQ(driver.LoadChipData(&chip, "", "18F2550"), 1);
    EXPECT_EQ(chip.chipName, "18F2550");
    EXPECT_EQ(chip.programSize, 0x8000u);
    EXPECT_EQ(chip.eepromSize, 0x100u);
    EXPECT_EQ(chip.configSize, 7);
    ParseCsvFile other;
    EXPECT_EQ(driver.LoadChipData(&other, "8bConfigData.csv", "18F4455"), 1);
    EXPECT_EQ(other.programSize, 0x6000u);
    // A chip name that the table does not list throws instead of leaving the caller with empty
    // data.
    ExpectFailure(28, "", [&] { driver.LoadChipData(&chip, "", "18F9999"); });
}

TEST_F(USBPICDriverTest, ReadAreasAreAdjustedForTheBootloader)
{
    USBPICDriver driver;
    // Program reads start at 0x800, behind the bootloader: 0x6000 - 0x800 = 0x5800. An area that
    // ends at 0x500 lies wholly below that, so its length becomes 0 and not negative. The
    // configuration count doubles from 7 to 14 bytes, and the EEPROM passes through unchanged.
    const struct {
        int area;
        int start, length;
        int adjustedStart, adjustedLength;
    } cases[] = {
        {ReadAreaProgram, 0, 0x6000, 0x800, 0x5800},  // the area still ends at 0x6000
        {ReadAreaProgram, 0, 0x500, 0x800, 0},
        {ReadAreaConfig, 0x300000, 7, 0x300000, 14},
        {ReadAreaEeprom, 0xF00000, 0x100, 0xF00000, 0x100},
    };
    for (const auto& c : cases) {
        int start = c.start;
        int length = c.length;
        driver.AdjustReadArea(c.area, &start, &length);
        EXPECT_EQ(start, c.adjustedStart) << c.area;
        EXPECT_EQ(length, c.adjustedLength) << c.area;
    }
}

}  // namespace
