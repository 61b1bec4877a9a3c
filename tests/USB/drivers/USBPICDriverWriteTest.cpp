/*
 * Checks how the PIC bootloader driver erases, writes and verifies a chip, and what it refuses
 * before touching it. WriteChip takes an image, rejects what cannot be written, erases the
 * application area, then sends rows of 16 bytes and reads each one back. Data that is skipped ends
 * up in WarningList, a list shared between tests, so tests that inspect it clear it first. Every
 * packet has an answer: the 480 erase packets of a write use messages 1 to 960, and the fault
 * positions in the tests build on that count. EraseChip instead reads the chip's size first and
 * finishes with a blank check.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "USB/framework/WarningList.h"

namespace {

using namespace PicBootloader;

class USBPICDriverWriteTest : public PicBoardFixture {
protected:
    // Bytes of the image at `address`.
    static std::vector<std::uint8_t> ImageBytes(const TestImage& image, std::uint32_t address,
                                                std::size_t count)
    {
        return Bytes(image.image, address, count);
    }
};

TEST_F(USBPICDriverWriteTest, WriteErasesWritesAndVerifiesEveryRow)
{
    USBPICDriver& pic = Attach("tiko28");
    TestImage image;
    // 300 bytes from 0x800 reach 0x92B and so touch two 256-byte blocks; the 16 bytes at 0x2000
    // touch a third. That makes 3 x 16 = 48 rows.
    image.Put(0x800, Pattern(300, 1)).Put(0x2000, Pattern(16, 9));
    EXPECT_EQ(pic.WriteChip(&image.image, 256, &host), 1);
    EXPECT_FALSE(pic.IsOpen());

    // 480 erase packets cover 0x800-0x7FFF whatever the chip's size.
    const auto erased = SentWith(EraseFlash);
    // 0x8000 - 0x800 is 30720 bytes, and at 64 bytes per packet that is 480 packets, the last one
    // at 0x7FC0.
    ASSERT_EQ(erased.size(), 480u);
    EXPECT_EQ(erased.front(), "0301000800");
    EXPECT_EQ(erased.back(), "0301c07f00");

    // Three blocks of 16 rows, each written and read back.
    const auto written = SentWith(WriteFlash);
    ASSERT_EQ(written.size(), 48u);
    // The first 10 hex digits are the 5 header bytes: command, length 0x10 and the address with
    // its low byte first. The row's data follows.
    EXPECT_EQ(written[0].substr(0, 10), "0210000800");
    EXPECT_EQ(written[47].substr(0, 10), "0210f02000");
    EXPECT_EQ(SentWith(ReadFlash).size(), 48u);
    EXPECT_EQ(SentWith(ReadFlash)[0], "0110000800");

    // The 512 bytes at 0x2000 go beyond the one block written there. The rest matches because
    // erased flash equals what the image gives for addresses without data.
    for (std::uint32_t address : {0x800u, 0x2000u}) {
        EXPECT_EQ(
            std::vector<std::uint8_t>(Flash().begin() + address, Flash().begin() + address + 512),
            ImageBytes(image, address, 512));
    }
    // The window gets a turn after every erase packet (a wait of 0), then the rows report.
    EXPECT_EQ(host.Count("wait 0"), 480);
    // Events 0 to 479 are the erase waits, so the row progress must begin at index 480.
    EXPECT_EQ(host.events[480], "range 0 48");
    EXPECT_EQ(host.Count("step"), 48);
    EXPECT_EQ(host.Count("wait 10"), 48);
    EXPECT_EQ(host.events[host.events.size() - 2], "pos 47");
    EXPECT_EQ(host.events.back(), "wait 100");
}

// Configuration alone without -config leaves nothing to write: the run fails with 2 before the
// chip is erased, instead of erasing it and reporting a write.
TEST_F(USBPICDriverWriteTest, ConfigurationAloneWithoutTheSwitchIsNothingToWrite)
{
    USBPICDriver& pic = Attach("tiko40");
    // The copy taken before the call proves that the refused run left the flash as it was.
    const auto before = Flash();
    TestImage image;
    image.Put(0x300000, Pattern(14, 3));
    const CorvaneException failure = FailureOf([&] { pic.WriteChip(&image.image, 256, &host); });
    EXPECT_EQ(failure.code, 2);
    EXPECT_EQ(failure.detail,
              "nothing of the program can be written: its data at [300000]-[30000d] lies where "
              "the board does not write (the bootloader writes program memory, the EEPROM, and "
              "the configuration with -config)");
    EXPECT_TRUE(SentWith(EraseFlash).empty());
    EXPECT_TRUE(SentWith(WriteFlash).empty());
    EXPECT_EQ(Flash(), before);
}

TEST_F(USBPICDriverWriteTest, ConfigurationIsWrittenOnlyWhenAskedAndEepromAlways)
{
    for (bool writeConfig : {false, true}) {
        USBPICDriver& pic = Attach("hlpic");
        // The chip's own configuration is saved before the write, because it must survive when the
        // switch is off.
        const auto defaults = Board().Chip().Config().Bytes();
        host.commandLine.writeConfig = writeConfig;
        TestImage image;
        const auto config = Pattern(14, 0x40);
        image.Put(0x800, Pattern(32, 1)).Put(0x300000, config).Put(0xF00000, Pattern(40, 0x80));
        pic.WriteChip(&image.image, 256, &host);

        // The 14 configuration bytes lie in one 256-byte block, which is sent whole as 16 rows.
        EXPECT_EQ(SentWith(WriteConfig).size(), writeConfig ? 16u : 0u);
        EXPECT_EQ(Board().Chip().Config().Bytes(), writeConfig ? config : defaults);
        const auto eeprom = SentWith(WriteEeprom);
        // Only 40 EEPROM bytes are in the image, but the whole block of 256 is written, so the
        // comparison below covers all of it.
        ASSERT_EQ(eeprom.size(), 16u);
        EXPECT_EQ(eeprom.front().substr(0, 10), "05100000f0");
        // The read-back uses the full address 0xF00000, while an EEPROM read through ReadChip
        // numbers its packets from 0.
        EXPECT_EQ(SentWith(ReadEeprom).front(), "04100000f0");
        EXPECT_EQ(Board().Chip().Eeprom().Bytes(), ImageBytes(image, 0xF00000, 256));
    }
}

TEST_F(USBPICDriverWriteTest, BlocksAboveProgramMemoryAreNotWrittenAsProgramMemory)
{
    // The ID locations (0x200000) and the device id (0x3FFFFE) have no write command; blocks
    // there are left out, and listed as warnings when they hold data.
    const struct {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
        const char* warning;
    } cases[] = {
        {0x200000,
         {1, 2, 3, 4, 5, 6, 7, 8},
         "Data at [200000]-[200007] not written: the bootloader writes only program memory, "
         "configuration and EEPROM"},
        {0x200000, std::vector<std::uint8_t>(8, 0xFF), nullptr},  // erased: nothing is lost
        {0x3FFFFE,
         {0x20, 0x12},
         "Data at [3ffffe]-[3fffff] not written: the bootloader writes only program memory, "
         "configuration and EEPROM"},
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach("tiko40");
        TestImage image;
        // The block in question sits between program memory and EEPROM, so the EEPROM rows checked
        // below show that the run continues past a block it leaves out.
        image.Put(0x800, Pattern(32, 1)).Put(c.address, c.bytes).Put(0xF00000, Pattern(16, 0x80));
        WarningList.clear();
        EXPECT_EQ(pic.WriteChip(&image.image, 256, &host), 1) << std::hex << c.address;

        const auto written = SentWith(WriteFlash);
        ASSERT_EQ(written.size(), 16u);  // the one program-memory block
        // Digits 8 and 9 are the highest address byte. A row sent to 0x200000 would show 20 there,
        // and one at 0x3FFFFE would show 3f.
        EXPECT_TRUE(std::all_of(written.begin(), written.end(),
                                [](const std::string& p) { return p.substr(8, 2) == "00"; }));
        EXPECT_EQ(ImageBytes(image, 0x800, 256),
                  std::vector<std::uint8_t>(Flash().begin() + 0x800, Flash().begin() + 0x900));
        EXPECT_EQ(SentWith(WriteEeprom).size(), 16u);
        ASSERT_EQ(WarningList.size(), c.warning ? 1u : 0u) << std::hex << c.address;
        if (c.warning) {
            EXPECT_EQ(WarningList[0].code, 20);
            EXPECT_EQ(WarningList[0].text, c.warning);
        }
    }
}

TEST_F(USBPICDriverWriteTest, ReadBackDifferencesFailWith20)
{
    // Message 961 is the first row written, 962 its acknowledgement, 964 its read-back.
    const struct {
        const char* board;
        const char* function;
    } cases[] = {
        {"tiko40,fault=corrupt@964", "USBPICDriver::WriteFLASH"},
        {"tiko40,fault=corrupt@964:10", "USBPICDriver::WriteFLASH"},
        {"tiko40,protect=1", "USBPICDriver::WriteFLASH"},  // reads back zeros
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(c.board);
        TestImage image;
        image.Put(0x800, Pattern(64, 1));
        ExpectFailure(20, c.function, [&] { pic.WriteChip(&image.image, 256, &host); });
    }
}

TEST_F(USBPICDriverWriteTest, ProgramMemoryBehavesLikeFlash)
{
    USBPICDriver& pic = Attach("tiko40");
    // WriteFLASH and EraseFLASH work on pipes that are already open; WriteChip and EraseChip do
    // the opening themselves.
    ASSERT_TRUE(pic.Open());
    TestImage first;
    first.Put(0x1000, std::vector<std::uint8_t>(16, 0x0F));
    pic.WriteFLASH(&first.image, &host);  // fresh flash: bits only cleared
    TestImage second;
    second.Put(0x1000, std::vector<std::uint8_t>(16, 0xF0));
    // Without an erase the write cannot set the bits the first one cleared.
    ExpectFailure(20, "USBPICDriver::WriteFLASH", [&] { pic.WriteFLASH(&second.image, &host); });
    EXPECT_EQ(Flash()[0x1000], 0x00);
    // The first argument is a byte count from 0x800, not an address: 0x800 + 0x1000 ends at
    // 0x17FF, which covers the row at 0x1000. A null host is accepted here.
    pic.EraseFLASH(0x1000, nullptr);  // 0x800-0x17FF
    pic.WriteFLASH(&second.image, &host);
    EXPECT_EQ(Flash()[0x1000], 0xF0);
}

// Data the bootloader cannot write (its boot block, past the chip's flash) is refused before
// anything is erased, naming the first range that does not fit.
TEST_F(USBPICDriverWriteTest, ImageThatDoesNotFitIsRefusedBeforeTheErase)
{
    // 0x7000 is too high for the tiko40, whose flash ends at 0x5FFF, while the hlpic's reaches
    // 0x7FFF. The limit therefore follows the attached chip, although the erase range of a write
    // does not.
    const struct {
        const char* board;
        std::uint32_t address;
        const char* detail;
    } cases[] = {
        {"tiko40", 0x0000,
         "data at [000000]-[00000f] does not fit: the bootloader writes program memory "
         "[000800]-[005fff]"},
        {"tiko40", 0x7000,
         "data at [007000]-[00700f] does not fit: the bootloader writes program memory "
         "[000800]-[005fff]"},
        {"hlpic", 0x8000,
         "data at [008000]-[00800f] does not fit: the bootloader writes program memory "
         "[000800]-[007fff]"},
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(c.board);
        const auto flash = Flash();
        TestImage image;
        // The image also holds data that fits, at 0x800. One range outside the limits is enough to
        // refuse all of it.
        image.Put(0x800, Pattern(32, 2)).Put(c.address, Pattern(16, 1));
        try {
            pic.WriteChip(&image.image, 256, &host);
            // Reached only if WriteChip did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "written: " << std::hex << c.address;
        } catch (const CorvaneException& failure) {
            EXPECT_EQ(failure.code, 18);
            EXPECT_EQ(failure.functionName, "USBPICDriver::WriteChip");
            EXPECT_EQ(failure.detail, c.detail);
        }
        EXPECT_TRUE(SentWith(EraseFlash).empty()) << c.board;
        EXPECT_EQ(Flash(), flash) << c.board;
    }
}

TEST_F(USBPICDriverWriteTest, ConfigurationLeftOutIsListed)
{
    USBPICDriver& pic = Attach("tiko40");
    host.commandLine.writeConfig = false;
    TestImage image;
    // With program data present the run goes ahead and only warns; configuration on its own would
    // fail with code 2.
    image.Put(0x800, Pattern(32, 1)).Put(0x300000, Pattern(14, 0x40));
    WarningList.clear();
    pic.WriteChip(&image.image, 256, &host);
    ASSERT_EQ(WarningList.size(), 1u);
    EXPECT_EQ(WarningList[0].text,
              "Configuration at [300000]-[30000d] not written: -config writes it");
    // Emptied again so that the entry does not carry over into a later test.
    WarningList.clear();
}

TEST_F(USBPICDriverWriteTest, WrongOrMissingAcknowledgementsFailInsteadOfStoppingSilently)
{
    // Message 1 is the first erase packet, 2 its acknowledgement; 962 the first row's.
    const struct {
        const char* fault;
        const char* function;
    } cases[] = {
        {"corrupt@2:0", "USBPICDriver::EraseFLASH"},   {"drop@2", "USBPICDriver::EraseFLASH"},
        {"corrupt@962:0", "USBPICDriver::WriteFLASH"}, {"drop@962", "USBPICDriver::WriteFLASH"},
        {"remove@961", "USBPICDriver::WriteFLASH"},
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(std::string("tiko40,fault=") + c.fault);
        TestImage image;
        image.Put(0x800, Pattern(64, 1));
        const auto start = bus_->Clock().NowMs();
        ExpectFailure(6, c.function, [&] { pic.WriteChip(&image.image, 256, &host); });
        // Measured on the simulated clock: a lost acknowledgement must end in a failure within 10
        // seconds, not in an endless wait.
        EXPECT_LT(bus_->Clock().NowMs() - start, 10000) << c.fault;
    }
    // This looks at the driver of the last case, remove@961, where the board is unplugged at the
    // first row.
    EXPECT_FALSE(driver->IsOpen());  // the board went away: the pipes are closed
}

TEST_F(USBPICDriverWriteTest, EepromAndConfigurationAcknowledgementsAndReadBacksAreChecked)
{
    TestImage image;
    // No program memory is needed here: with the switch on, configuration and EEPROM count as data
    // to write.
    image.Put(0x300000, Pattern(14, 0x40)).Put(0xF00000, Pattern(16, 0x80));
    host.commandLine.writeConfig = true;
    // After 480 erase packets (960 messages) come the configuration rows, then the EEPROM's.
    const struct {
        const char* fault;
        int code;
        const char* function;
    } cases[] = {
        {"corrupt@962:0", 6, "USBPICDriver::WriteCONFIG"},
        {"corrupt@964:5", 20, "USBPICDriver::WriteCONFIG"},
        {"corrupt@964:20", 0, ""},  // 0x30000F: the chip holds no configuration byte there
        {"corrupt@1026:0", 6, "USBPICDriver::WriteEEDATA"},
        {"corrupt@1028", 20, "USBPICDriver::WriteEEDATA"},
    };
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(std::string("tiko40,fault=") + c.fault);
        // Code 0 marks the case that must succeed, since the changed byte is not compared.
        if (c.code == 0) {
            EXPECT_EQ(pic.WriteChip(&image.image, 256, &host), 1);
        } else {
            ExpectFailure(c.code, c.function, [&] { pic.WriteChip(&image.image, 256, &host); });
        }
    }
}

TEST_F(USBPICDriverWriteTest, EmptyImageOrClosedBoardFail)
{
    USBPICDriver& pic = Attach("tiko40");
    TestImage empty;
    ExpectFailure(18, "USBPICDriver::WriteChip", [&] { pic.WriteChip(&empty.image, 256, &host); });
    ExpectFailure(18, "USBPICDriver::WriteChip", [&] { pic.WriteChip(nullptr, 256, &host); });
    // WriteFLASH checks its image as well, so a direct call fails under its own name.
    ExpectFailure(18, "USBPICDriver::WriteFLASH", [&] { pic.WriteFLASH(&empty.image, &host); });
    EXPECT_TRUE(SentWith(EraseFlash).empty());

    // The board is removed only now, because the checks above need it present; with a valid image
    // the missing board then gives code 17.
    Board().Remove();
    TestImage image;
    image.Put(0x800, Pattern(16, 1));
    ExpectFailure(17, "USBPICDriver::WriteChip", [&] { pic.WriteChip(&image.image, 256, &host); });
}

TEST_F(USBPICDriverWriteTest, EraseClearsTheApplicationAreaOfTheChipsSizeAndChecksIt)
{
    // Unlike a write, EraseChip stops at the chip's real size: (0x6000 - 0x800) / 64 is 352
    // packets for the tiko28, and the hlpic needs 480.
    const struct {
        const char* board;
        std::uint32_t size;
    } cases[] = {{"tiko28", 0x6000}, {"hlpic", 0x8000}};
    for (const auto& c : cases) {
        USBPICDriver& pic = Attach(c.board);
        const auto bootloader = std::vector<std::uint8_t>(Flash().begin(), Flash().begin() + 0x800);
        // Zeros everywhere above the bootloader make sure that 0xFF afterwards comes from the
        // erase.
        std::fill(Flash().begin() + 0x800, Flash().end(), 0x00);
        pic.EraseChip(0, 256, &host);
        EXPECT_FALSE(pic.IsOpen());
        EXPECT_EQ(Flash().size(), c.size);
        EXPECT_TRUE(
            std::all_of(Flash().begin() + 0x800, Flash().end(), [](auto b) { return b == 0xFF; }));
        EXPECT_EQ(std::vector<std::uint8_t>(Flash().begin(), Flash().begin() + 0x800), bootloader);
        EXPECT_EQ(SentWith(EraseFlash).size(), (c.size - 0x800) / 64);
        // These two reads fetch the device id, from which the size is taken.
        EXPECT_EQ(SentWith(ReadConfig), (std::vector<std::string>{"0601feff3f", "0601ffff3f"}));
        const auto reads = SentWith(ReadFlash);
        // Adding 58 rounds up, so the partly filled last packet counts: 22528 bytes take 382 reads
        // and 30720 take 521.
        EXPECT_EQ(reads.size(), (c.size - 0x800 + 58) / 59);
        EXPECT_EQ(reads.front(), "013b000800");
    }
}

TEST_F(USBPICDriverWriteTest, EraseRefusesAnUnknownChipAndErasesNothing)
{
    // This device id has no known flash size, so EraseChip cannot tell where to stop and must fail
    // before the first erase packet.
    USBPICDriver& pic = Attach("tiko40,devid=0x5520");
    std::fill(Flash().begin() + 0x800, Flash().end(), 0x00);
    ExpectFailure(38, "USBPICDriver::EraseChip", [&] { pic.EraseChip(0, 256, &host); });
    EXPECT_TRUE(SentWith(EraseFlash).empty());
    EXPECT_TRUE(
        std::all_of(Flash().begin() + 0x800, Flash().end(), [](auto b) { return b == 0x00; }));
    // The failure path must close the board as well.
    EXPECT_FALSE(pic.IsOpen());
}

TEST_F(USBPICDriverWriteTest, EraseBlankCheckFindsBytesThatStayedProgrammed)
{
    USBPICDriver& pic = Attach("tiko40,protect=1");  // reads back zeros
    // The blank check goes by what the board returns: zeros instead of 0xFF count as not erased.
    ExpectFailure(20, "USBPICDriver::EraseChip", [&] { pic.EraseChip(0, 256, &host); });
}

}  // namespace
