/*
 * Exercises USBDSPICDriver and the drivers of the related KX330 and TB52xx boards against
 * simulated bootloaders, comparing the packets sent with literal hex strings. The first byte tells
 * packets apart: here 0x02 writes program memory, 0x03 erases, 0x04 reads EEPROM, 0x07 writes the
 * configuration or the AVR fuses, and 0x08 asks for the chip's identifier. Some tests send a whole
 * image through USBScheduler; others find a driver directly to reach a single step. Attach comes
 * first in both, since it provides the board.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ImageTestSupport.h"
#include "ProgramBlock.h"
#include "USB/DspicBoardFixture.h"
#include "USB/drivers/USBDSPICDriver.h"
#include "USB/drivers/USBKX330Driver.h"
#include "USB/drivers/USBTB5206Driver.h"
#include "scripts/ParseCsvFile.h"

namespace {

// The configuration area in image addresses, which are twice the device's: 0xF80000 x 2. Each
// register takes a four-byte slot, so device address 0xF80004 is slot 2, at 0x1F00008.
constexpr std::uint32_t kConfigStart = 0x1F00000;

// A driver whose configuration read-back has one byte changed, as a chip would answer whose
// register did not take the value.
template <class Driver>
class ConfigReadBackDriver : public Driver {
public:
    explicit ConfigReadBackDriver(std::uint8_t firstRegister) : firstRegister_(firstRegister) {}
    // Lets the real driver receive, then alters the reply before the caller sees it. WriteCONFIG's
    // own comparison runs unchanged; only the data it is given differs.
    void ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs) override
    {
        Driver::ReceivePacket(buffer, length, timeoutMs);
        // Changes only replies that begin with 0x06 and are long enough to have a byte 9, where
        // the first register's value stands in both packet forms. Other replies pass through.
        if (*length > 9 && buffer[0] == 0x06) {
            buffer[9] = firstRegister_;
        }
    }

private:
    std::uint8_t firstRegister_;
};

class USBDSPICDriverTest : public DspicBoardFixture {
protected:
    int Write(TestImage& image)
    {
        USBScheduler scheduler;
        return scheduler.WriteToDevice(&image.image, 256, &host);
    }
    ParseCsvFile Chip(const std::string& name)
    {
        ParseCsvFile chip;
        chip.LookupChip("16bConfigData.csv", name, "", 0, 1);
        return chip;
    }
};

// The image counts four bytes for an instruction where the device counts two, so 0x000400 goes out
// as 0x000200.
TEST_F(USBDSPICDriverTest, DeviceAddressesAreHalfTheImageAddressMostSignificantByteFirst)
{
    Attach("dspic");
    TestImage image;
    image.Put(0x000400, Instructions(32, 0x10));
    EXPECT_EQ(Write(image), 1);
    const auto writes = SentWith(0x02);
    ASSERT_FALSE(writes.empty());
    // 02, address 00 02 00, 32 bytes, NVMCON 0x4001, 2 instructions per operation.
    EXPECT_EQ(writes[0].substr(0, 18), "020002002040010002");
    EXPECT_EQ(writes[0].size(), 2u * 41);
    const auto erase = SentWith(0x03);
    ASSERT_EQ(erase.size(), 1u);
    // Bits 8-15 of the program size 0x15600, page erase NVMCON 0x4003, 1024 instructions.
    EXPECT_EQ(erase[0], "030000005640030400");
}

TEST_F(USBDSPICDriverTest, OnlyKinds21And23SendTheFourthByteOfEachSlot)
{
    const struct {
        const char* board;
        const char* fourthByte;
    } cases[] = {{"dspic", "00"},  {"kx330", "00"},  {"tb5203", "00"},
                 {"tb5206", "a5"}, {"tb5202", "00"}, {"tb5204", "a5"}};
    for (const auto& c : cases) {
        Attach(c.board);
        TestImage image;
        // A single slot whose fourth byte, 0xA5, is the one in question. In the packet the slot
        // starts at hex digit 18, after the 9-byte header.
        image.Put(0x2000, {0x11, 0x22, 0x33, 0xA5});
        EXPECT_EQ(Write(image), 1) << c.board;
        const auto writes = SentWith(0x02);
        ASSERT_FALSE(writes.empty()) << c.board;
        EXPECT_EQ(writes[0].substr(18, 8), std::string("112233") + c.fourthByte) << c.board;
        EXPECT_TRUE(WarningList.empty()) << c.board;
        EXPECT_TRUE(Board().Refusals().empty()) << c.board;
    }
}

TEST_F(USBDSPICDriverTest, AnImageStartingAtTheConfigurationWritesNoProgramMemory)
{
    Attach("kx330");
    host.commandLine.writeConfig = true;
    TestImage image;
    image.Put(kConfigStart, ConfigSlots({0xFF, 0xFF, 0xCF, 0x8F, 0xEF, 0x7F, 0x77, 0xC3, 0xFF, 0xDF}));
    EXPECT_EQ(Write(image), 1);
    EXPECT_TRUE(SentWith(0x02).empty());
    // The eight-byte form: 07, eight 0x55, the registers from the third slot; zero fill.
    const auto config = SentWith(0x07);
    ASSERT_EQ(config.size(), 1u);
    // The 1 + 8 + 8 bytes are followed by 47 zero bytes (94 digits), which fills a 64-byte packet.
    // The first two slots, both 0xFF, are not sent.
    EXPECT_EQ(config[0], "07" + std::string(16, '5') + "cf8fef7f77c3ffdf" + std::string(94, '0'));
    EXPECT_TRUE(WarningList.empty());
}

// The direction of the difference picks the warning. Written as 0xCF and read as 0x8F, bit 6 was 1
// and came back 0: failed to erase. Read as 0xEF, bit 5 was 0 and came back 1: failed to write.
// The dsPIC values 0x05 and 0x0F against 0x07 do the same with bits 1 and 3.
TEST_F(USBDSPICDriverTest, ConfigurationReadBackDifferencesGiveTheirTwoWarnings)
{
    const auto block = ProgramBlock::Make(kConfigStart, 256);
    const auto slots = ConfigSlots({0x07, 0x4F, 0xCF, 0x83, 0xE7, 0x7F, 0x77, 0xC3, 0xFF, 0xDF});
    std::memcpy(block->data(), slots.data(), slots.size());
    const struct {
        std::uint8_t readBack;       // the KX330's first register, written as 0xCF
        std::uint8_t dspicReadBack;  // the dsPIC form's first byte, written as 0x07
        const char* head;
    } cases[] = {{0x8F, 0x05, "CONFIG failed to erase bits at [1f00000]\r\n"},
                 {0xEF, 0x0F, "CONFIG failed to write at [1f00000]\r\n"}};
    for (const auto& c : cases) {
        // The KX330 form: the first register written is the third slot's, 0xCF.
        Attach("kx330");
        ParseCsvFile chip = Chip("33EP256MU806");
        chip.configSize = 4;
        ConfigReadBackDriver<USBKX330Driver> kx330(c.readBack);
        ASSERT_TRUE(kx330.FindDevice(0));
        ASSERT_TRUE(kx330.Open());
        kx330.WriteCONFIG(*block, chip);
        char chipByte[4];
        std::snprintf(chipByte, sizeof chipByte, " %.2X", c.readBack);
        ASSERT_EQ(WarningList.size(), 1u);
        EXPECT_EQ(WarningList[0].code, 20);
        EXPECT_EQ(WarningList[0].text, std::string(c.head) +
                                           "Contents of file are:\r\n CF 83 E7 7F 77 C3 FF DF\r\n"
                                           "Contents of chip are:\r\n" +
                                           chipByte + " 83 E7 7F 77 C3 FF DF\r\n");

        // The dsPIC form: two bytes of every register, the first register's low byte changed.
        Attach("dspic");
        ConfigReadBackDriver<USBDSPICDriver> dspic(c.dspicReadBack);
        ASSERT_TRUE(dspic.FindDevice(0));
        ASSERT_TRUE(dspic.Open());
        dspic.WriteCONFIG(*block, Chip("33EP256MU806"));
        ASSERT_EQ(WarningList.size(), 1u);
        EXPECT_TRUE(WarningList[0].text.starts_with(c.head)) << WarningList[0].text;
        EXPECT_NE(WarningList[0].text.find("Contents of file are:\r\n 07 FF 4F FF CF FF"),
                  std::string::npos)
            << WarningList[0].text;
    }
}

// Requests and replies are counted together: 1 is the first request, 2 its reply, 3 the second
// request, 4 its reply. One bad reply is forgiven, two give failure 32.
TEST_F(USBDSPICDriverTest, IdentifyTriesOnceMoreBeforeFailing)
{
    const struct {
        const char* board;
        int failure;  // 0: identified
    } cases[] = {
        {"kx330,fault=drop@2", 0},             // the first reply is lost
        {"dspic,fault=corrupt@2:0", 0},        // the first reply does not start with 0x08
        {"kx330,fault=drop@2+drop@4", 32},     // both are lost
        {"dspic,fault=corrupt@2:0+corrupt@4:0", 32},
    };
    for (const auto& c : cases) {
        Attach(c.board);
        std::unique_ptr<USBDevice> driver = std::string(c.board).starts_with("kx330")
                                                ? std::unique_ptr<USBDevice>(new USBKX330Driver)
                                                : std::unique_ptr<USBDevice>(new USBDSPICDriver);
        ASSERT_TRUE(driver->FindDevice(0));
        int id = 0;
        int family = 77;
        if (c.failure) {
            // The KX330 driver reports the same function name, since it takes CheckChipID from
            // USBDSPICDriver.
            ExpectFailure(c.failure, "USBDSPICDriver::CheckChipID",
                          [&] { driver->CheckChipID(&id, &family); });
        } else {
            driver->CheckChipID(&id, &family);
            EXPECT_EQ(id, 6241) << c.board;
            EXPECT_EQ(driver->Info().chipId, 6241);
            EXPECT_EQ(family, 77) << "the second result is left as it is";
        }
        // Two identical identify packets are expected in each case, so a failure comes after the
        // second try and not after a third.
        EXPECT_EQ(SentWith(0x08), std::vector<std::string>(2, Sent().at(0))) << c.board;
    }
}

// 80 buffer bytes are 20 slots with two data bytes each, hence 40 units, read as 32 and 8. Image
// address 0xFFF800 halves to 0x7FFC00, and the second read starts 32 further on, at 0x7FFC20.
TEST_F(USBDSPICDriverTest, ReadingFortyEepromUnitsSendsThirtyTwoAndEightAndFillsEightyBytes)
{
    Attach("dspic,chip=30F4011", "30F4011");
    USBDSPICDriver driver;
    ASSERT_TRUE(driver.FindDevice(0));
    std::vector<std::uint8_t> buffer(84, 0xAB);
    driver.ReadChip(80, 0xFFF800, buffer.data(), &host, 1);
    const auto reads = SentWith(0x04);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], "047ffc00200001" "0010");
    EXPECT_EQ(reads[1], "047ffc20080001" "0010");
    for (int i = 0; i < 80; i += 4) {
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + i, buffer.begin() + i + 4),
                  (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0}));
    }
    EXPECT_EQ(buffer[80], 0xAB);
}

TEST_F(USBDSPICDriverTest, KX330ConfigurationReadFillsSlotsTwoToNineOnly)
{
    Attach("kx330");
    // This is slot 2, as (0xF80004 - 0xF80000) / 2 = 2, so the value is expected at buffer byte 2
    // x 4 = 8.
    Board().Chip().WriteConfigWord(0xF80004, 0xCF, 0);
    USBKX330Driver driver;
    ASSERT_TRUE(driver.FindDevice(0));
    std::vector<std::uint8_t> buffer(40, 0xAB);
    driver.ReadChip(40, kConfigStart, buffer.data(), &host, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8),
              std::vector<std::uint8_t>(8, 0xAB));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 8, buffer.begin() + 16),
              (std::vector<std::uint8_t>{0xCF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}));
    // A shorter buffer is filled only as far as it goes.
    std::vector<std::uint8_t> shorter(14, 0xAB);
    // 12 bytes reach just to the end of slot 2 (bytes 8 to 11). Byte 12 lies in the buffer but
    // past the length given, so it must stay 0xAB.
    driver.ReadChip(12, kConfigStart, shorter.data(), &host, 2);
    EXPECT_EQ(shorter[9], 0xFF);
    EXPECT_EQ(shorter[12], 0xAB);
}

// With c1 at 0 no fuse packet goes out; with 5 the packet is 0x07 and the fuse bytes FF DF FD,
// filled up with 60 zero bytes to 64.
TEST_F(USBDSPICDriverTest, TB5206SendsTheAvrFusePacketWhenAnAvrValueIsGiven)
{
    for (const int c1 : {0, 5}) {
        Attach("tb5206");
        host.commandLine.c1 = c1;
        TestImage image;
        image.Put(0x0000, Instructions(64, 0x30));
        EXPECT_EQ(Write(image), 1);
        const auto fuses = SentWith(0x07);
        if (c1 > 0) {
            ASSERT_EQ(fuses.size(), 1u);
            EXPECT_EQ(fuses[0], "07ffdffd" + std::string(120, '0'));
            EXPECT_EQ(Board().AvrFuses().Bytes(), (std::vector<std::uint8_t>{0xFF, 0xDF, 0xFD}));
        } else {
            EXPECT_TRUE(fuses.empty());
        }
        EXPECT_TRUE(Board().Refusals().empty());
    }
}

TEST_F(USBDSPICDriverTest, RunIsEchoed)
{
    Attach("dspic");
    USBDSPICDriver driver;
    ASSERT_TRUE(driver.FindDevice(0));
    EXPECT_EQ(driver.Execute(0), 1);
    EXPECT_EQ(Board().StartCount(), 1);
    EXPECT_FALSE(driver.IsOpen());
}

TEST_F(USBDSPICDriverTest, ImagesTheBoardCannotTakeAreRefusedBeforeAnythingIsSent)
{
    // More EEPROM blocks than can be listed: 16-byte blocks over the 30F4011's EEPROM.
    Attach("dspic,chip=30F4011", "30F4011");
    TestImage eeprom;
    eeprom.image.blockSize = 16;
    // At 16 bytes a block this makes 65 blocks. The write is refused for their number, and no
    // erase packet goes out first.
    eeprom.Put(0xFFF800, std::vector<std::uint8_t>(65 * 16, 0x12));
    ExpectFailure(31, "USBDSPICDriver::WriteChip", [&] { Write(eeprom); });
    EXPECT_TRUE(SentWith(0x03).empty());

    // A chip other than the one selected.
    Attach("dspic,devid=1581");
    TestImage image;
    image.Put(0, Instructions(32, 1));
    // The board reports identifier 1581 while another chip is selected, and the mismatch ends the
    // write before the erase.
    ExpectFailure(34, "USBDSPICDriver::WriteChip", [&] { Write(image); });
    EXPECT_TRUE(SentWith(0x03).empty());
    EXPECT_EQ(Board().Chip().Flash().Bytes()[0], 0xFF);

    // A configuration area larger than one packet.
    Attach("dspic");
    USBDSPICDriver driver;
    ASSERT_TRUE(driver.FindDevice(0));
    ASSERT_TRUE(driver.Open());
    ParseCsvFile chip = Chip("33EP256MU806");
    chip.configSize = 28;
    const auto block = ProgramBlock::Make(kConfigStart, 256);
    ExpectFailure(31, "USBDSPICDriver::WriteCONFIG", [&] { driver.WriteCONFIG(*block, chip); });
    ExpectFailure(19, "USBDSPICDriver::ReadChip", [&] {
        std::uint8_t buffer[4];
        driver.ReadChip(4, 0, buffer, &host, 4);
    });
}

TEST_F(USBDSPICDriverTest, TheSimulatedBootloaderRefusesParametersOfAnotherChip)
{
    // The board carries a 33EP256MU806 but reports the 33FJ128GP802's identifier, so the driver
    // sends that chip's erase parameters.
    Attach("dspic,devid=1581", "33FJ128GP802");
    TestImage image;
    image.Put(0, Instructions(32, 1));
    // Here the reported identifier agrees with the selected chip, so the driver's own check passes
    // and it is the board that rejects the erase.
    ExpectFailure(32, "USBDSPICDriver::EraseFLASH", [&] { Write(image); });
    const auto refusals = Board().TakeRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "ep01: erase parameters are not this chip's");
}

TEST_F(USBDSPICDriverTest, ALostReplyOrARemovedBoardEndsTheWriteWithAFailureWithinSeconds)
{
    const struct {
        const char* board;
        int failure;
    } cases[] = {
        {"kx330,fault=drop@10", 35},   // a program write's echo is lost: length 0
        {"dspic,fault=drop@10", 6},    // on the pipes a missing reply is a transfer failure
        {"tb5202,fault=remove@9", 35},
        {"dspic,fault=remove@9", 6},
    };
    for (const auto& c : cases) {
        Attach(c.board);
        TestImage image;
        // 1024 instructions are enough for messages 9 and 10 to fall among the program writes: 9
        // is a packet from the host, 10 the board's echo.
        image.Put(0, Instructions(0x400, 3));
        const auto before = bus_->Clock().NowMs();
        // A write that wrongly succeeds throws nothing and would skip the catch, so ADD_FAILURE
        // has to record it.
        try {
            Write(image);
            ADD_FAILURE() << c.board << " wrote";
        } catch (const CorvaneException& failure) {
            EXPECT_EQ(failure.code, c.failure) << c.board;
        }
        EXPECT_LT(bus_->Clock().NowMs() - before, 12000) << c.board;
    }
}

}  // namespace
