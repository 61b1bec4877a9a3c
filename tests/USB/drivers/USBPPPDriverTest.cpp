/*
 * Drives the PPP driver through a scripted board that serves chip ids, flash and EEPROM from its
 * own fields and records the packets sent to it, so the tests assert on traffic as well as on
 * results. Transfers() renders the recorded chip transfers as short hex strings, while Sent() and
 * Count() pick packets by command byte. The first tests build a board and a driver by hand; the
 * write tests share a fixture that adds scripts, an image and a host whose prompts have prepared
 * answers. WarningList is shared state outside any one driver, so tests that inspect it clear it
 * before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>

#include "ImageTestSupport.h"
#include "NullProgressSink.h"
#include "USB/ScriptedProgrammerBoard.h"
#include "USB/drivers/USBDSPICDriver.h"
#include "USB/drivers/USBKX330Driver.h"
#include "USB/drivers/USBPICDriver.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/ReadArea.h"
#include "USB/framework/WarningList.h"
#include "ProgramFolder.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

using namespace ProgrammerBoard;

// The supply is judged after scaling. With type flag 1, 150 is the lowest passing reading and 228
// the first to warn; with type flag 0, 74 passes and 73 fails. Scale code 7 turns 50 into about
// 175.9, which passes, and 70 into about 246.2, which warns, whereas code 6 leaves 50 unscaled and
// it fails with 43.
TEST(USBPPPDriverTest, SupplyLimitsAndScaleCode)
{
    const struct {
        int typeFlag;
        int scaleCode;
        int reading;
        int failure;  // 0: passes
        bool warning;
    } cases[] = {
        {1, 0, 150, 0, false},  {1, 0, 149, 43, false}, {1, 0, 4, 44, false},
        {1, 0, 227, 0, false},  {1, 0, 228, 0, true},   {0, 0, 74, 0, false},
        {0, 0, 73, 43, false},  {0, 0, 4, 44, false},   {1, 7, 50, 0, false},
        {1, 6, 50, 43, false},  {1, 7, 70, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type flag " << c.typeFlag << " scale " << c.scaleCode
                                        << " reading " << c.reading);
        // Warnings outlive the driver that raised them, so without this the size check below would
        // count those of earlier rows.
        WarningList.clear();
        ScriptedProgrammerBoard board;
        board.typeFlag = static_cast<std::uint8_t>(c.typeFlag);
        board.scaleCode = static_cast<std::uint8_t>(c.scaleCode);
        board.supply = static_cast<std::uint8_t>(c.reading);
        ScriptedPPPDriver driver(board);
        if (c.failure) {
            // QueryBoard reaches the supply check through SetProgMode, which is why the failure
            // carries that name. Programming mode must not count as active after a refusal.
            ExpectFailure(c.failure, "USBPPPDriver::SetProgMode", [&] { driver.QueryBoard(); });
            EXPECT_FALSE(driver.ProgModeActive());
        } else {
            // The return value tells the board types apart: a type flag of 1 gives 1 and a type
            // flag of 0 gives 2.
            EXPECT_EQ(driver.QueryBoard(), c.typeFlag ? 1 : 2);
            EXPECT_TRUE(driver.ProgModeActive());
        }
        // Scaling starts at code 7; below that the reading is taken as it stands.
        const double expected = c.scaleCode >= 7 ? c.reading * 3.517006802721089 : c.reading;
        // Checked for refused supplies too: the voltage is stored before the limits are applied,
        // so a caller can still report it after the failure.
        EXPECT_NEAR(driver.BoardVoltage(), expected, 1e-9);
        ASSERT_EQ(WarningList.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(WarningList[0].code, 42);
            EXPECT_EQ(WarningList[0].text, "Board Voltage too high");
        }
        // One query sends exactly one supply request and one configuration request, even when the
        // supply is then refused.
        EXPECT_EQ(board.Sent(Supply), std::vector<std::string>{"18"});
        EXPECT_EQ(board.Sent(BoardConfig), std::vector<std::string>{"19"});
        // The second query of a send (chip id, then write) adds no second line.
        if (!c.failure) {
            driver.QueryBoard();
            EXPECT_EQ(WarningList.size(), c.warning ? 1u : 0u);
        }
    }
    WarningList.clear();
}

// In these rows the bits above the low six choose the kind of transfer and the low six are its
// code: 0x189 is group 6 with code 9, giving "4 9", and 0x1CF is group 7 with code 0xf, giving "3
// f". Group 4, the programming wait, goes out as board command 1d instead. Its operand bytes are
// defaulted separately when zero: 100 is 0x0064, so the low byte stays 64 and the high byte
// becomes 01.
TEST(USBPPPDriverTest, SendCommandMapsClassesAndOperands)
{
    const struct {
        int word;
        std::uint32_t operand;
        const char* transfer;
    } cases[] = {
        {0x005, 0x1234, "9 5 1234"},  // board command
        {0x046, 0, "0 6 0000"},       // 14-bit: increment address
        {0x084, 0, "2 4 0000"},       // 14-bit: read data
        {0x0C0, 0x3FFF, "1 0 3fff"},  // 14-bit: load configuration
        {0x100, 0, "9 1d 010a"},      // programming wait: 0 becomes 10 and 1
        {0x100, 100, "9 1d 0164"},
        {0x100, 0x0564, "9 1d 0564"},
        {0x189, 0, "4 9 0000"},       // PIC18: table read, post-increment
        {0x1C0, 0x6EF8, "3 0 6ef8"},  // PIC18: core instruction
        {0x1CF, 0xFF12, "3 f ff12"},  // PIC18: table write, start programming
    };
    for (const auto& c : cases) {
        ScriptedProgrammerBoard board;
        ScriptedPPPDriver driver(board);
        driver.SendCommand(c.word, c.operand);
        EXPECT_EQ(board.Transfers(), std::vector<std::string>{c.transfer}) << c.word;
        // One command makes one packet of fixed length, whatever its operand, so transfers are not
        // batched here.
        ASSERT_EQ(board.packets.size(), 1u);
        EXPECT_EQ(board.packets[0].size(), 13u);
        EXPECT_EQ(board.packets[0][1], 0x08);
    }
    ScriptedProgrammerBoard board;
    ScriptedPPPDriver driver(board);
    // 0x140 and 0x17F are the two ends of group 5, which has no transfer kind; 0x200 lies just
    // past group 7, and -1 covers negative words. The refusal has to come before anything is sent,
    // as the empty packet list confirms.
    for (const int refused : {0x140, 0x17F, 0x200, -1}) {
        ExpectFailure(41, "USBPPPDriver::SendCommand", [&] { driver.SendCommand(refused, 0); });
    }
    EXPECT_TRUE(board.packets.empty());
}

TEST(USBPPPDriverTest, ShortReplyIsABadResponse)
{
    // A board variant whose transport gave no reply reads as nothing received.
    class Silent : public ScriptedPPPDriver {
    public:
        using ScriptedPPPDriver::ScriptedPPPDriver;
        // Reports zero bytes received and leaves the buffer untouched, so the driver must go by
        // the length and not by what the buffer happens to hold.
        void ReceivePacket(std::uint8_t*, int* length, int) override { *length = 0; }
    };
    ScriptedProgrammerBoard board;
    Silent driver(board);
    ExpectFailure(6, "USBPPPDriver::Exchange", [&] { driver.SendCommand(0x084, 0); });
    // The missing reply surfaces as failure 6 from Exchange, and not as a supply failure worked
    // out from bytes that never arrived.
    ExpectFailure(6, "USBPPPDriver::Exchange", [&] { driver.QueryBoard(); });
    // Packets whose reply carries nothing the driver uses go on.
    driver.SendProgModePacket(false);
}

TEST(USBPPPDriverTest, DetectionStages)
{
    // Kind 9: a 14-bit id at word 0x2006 ends detection before the PIC18 stage.
    {
        ScriptedProgrammerBoard board;
        board.pic16Words[0x2006] = 0x0E23;  // 16F877A, revision 3
        ScriptedPPPDriver driver(board);
        // Starts at -1 so that the checks below can pass only if DetectChipId stores both results.
        int id = -1;
        int family = -1;
        driver.DetectChipId(&id, &family);
        EXPECT_EQ(id, 0x0E23);
        EXPECT_EQ(family, 16);
        // Loading the configuration puts the chip's address at 0x2000, and six increments bring it
        // to 0x2006, where the id is read. The 14-bit id is returned with its revision bits still
        // in place.
        const std::vector<std::string> expected = {"1 0 3fff", "0 6 0000", "0 6 0000", "0 6 0000",
                                                   "0 6 0000", "0 6 0000", "0 6 0000", "2 4 0000"};
        EXPECT_EQ(board.Transfers(), expected);
        EXPECT_EQ(board.Count(ChipIdQuery), 0);
    }
    // An empty socket (0x3FFF) goes on to the PIC18 stage: DEVID1 and DEVID2 at 0x3FFFFE.
    {
        ScriptedProgrammerBoard board;
        board.pic18Bytes[0x3FFFFE] = 0x05;  // 18F4550 revision 5
        board.pic18Bytes[0x3FFFFF] = 0x12;
        ScriptedPPPDriver driver(board);
        int id = 0;
        int family = 0;
        driver.DetectChipId(&id, &family);
        // DEVID2 is the high byte and DEVID1 the low one, giving 0x1205; the revision in the low
        // bits of DEVID1 is then dropped. The 14-bit stage above keeps its revision, so the two
        // families' ids must be looked up differently.
        EXPECT_EQ(id, 0x1200);
        EXPECT_EQ(family, 18);
        const auto transfers = board.Transfers();
        // Eight transfers of the 14-bit stage that found nothing, six that set the table pointer
        // and two table reads. The PIC18 part therefore starts at index 8 and its first read is at
        // index 14.
        ASSERT_EQ(transfers.size(), 8u + 6u + 2u);
        EXPECT_EQ(transfers[8], "3 0 0e3f");
        EXPECT_EQ(transfers[14], "4 9 0000");
    }
    // Kinds 18 and 19 ask the board first: 0x0A57 is taken at once.
    {
        ScriptedProgrammerBoard board;
        board.variantId = 0x0A57;
        ScriptedPPPDriver driver(board, 18);
        int id = 0;
        int family = 0;
        driver.DetectChipId(&id, &family);
        EXPECT_EQ(id, 0x0A57);
        EXPECT_EQ(family, 16);
        EXPECT_EQ(board.Sent(ChipIdQuery), std::vector<std::string>{"240680"});
        // The query was the whole conversation: an id taken from the board skips both detection
        // stages and never enters programming mode.
        EXPECT_EQ(board.packets.size(), 1u);
    }
    // No identifier from the board: 0x25, then leave and enter programming mode, then the
    // 14-bit stage.
    {
        ScriptedProgrammerBoard board;
        board.pic16Words[0x2006] = 0x1066;  // 16F628A
        ScriptedPPPDriver driver(board, 19);
        int id = 0;
        int family = 0;
        driver.DetectChipId(&id, &family);
        EXPECT_EQ(id, 0x1066);
        EXPECT_EQ(family, 16);
        ASSERT_GE(board.packets.size(), 4u);
        EXPECT_EQ(board.packets[0][0], ChipIdQuery);
        EXPECT_EQ(board.packets[1], (std::vector<std::uint8_t>{0x25, 0x00}));
        EXPECT_EQ(board.packets[2][0], LeaveProgMode);
        EXPECT_EQ(board.packets[3][0], EnterProgMode);
        // Detection leaves programming mode again, so whatever runs next has to enter it for
        // itself.
        EXPECT_FALSE(driver.ProgModeActive());
    }
}

TEST(USBPPPDriverTest, ReadsEepromAsWordsForTheFourteenBitFamilyAndNeverPastTheBuffer)
{
    ScriptFolder folder;
    ScriptedProgrammerBoard board;
    for (int i = 0; i < 256; ++i) {
        // The cast wraps the pattern, so element 86 holds 258 - 256 = 2. Neighbouring bytes
        // differ, which exposes a group stored at the wrong offset.
        board.eeprom.push_back(static_cast<std::uint8_t>(i * 3));
    }
    ScriptedPPPDriver driver(board);
    RecordingHost host;
    host.table = "8bConfigData.csv";
    host.chip = "16F877A";

    // The table's EEPROM size is already in image bytes (two per EEPROM byte).
    int start = 0x4200;
    int length = 0x200;
    driver.AdjustReadArea(ReadAreaEeprom, &start, &length);
    EXPECT_EQ(length, 0x200);
    // Unlike the EEPROM length, a configuration length of 1 is doubled here, because one 14-bit
    // word takes two bytes in the image.
    int configLength = 1;
    driver.AdjustReadArea(ReadAreaConfig, &start, &configLength);
    EXPECT_EQ(configLength, 2);

    // The eight extra bytes are a guard: 0xEE must survive behind the requested length.
    std::vector<std::uint8_t> buffer(0x200 + 8, 0xEE);
    driver.ReadChip(length, start, buffer.data(), &host, ReadAreaEeprom);
    for (int i = 0; i < 256; ++i) {
        // Each EEPROM byte becomes one image word, with the data in the low byte and zero in the
        // high byte.
        ASSERT_EQ(buffer[2 * i], static_cast<std::uint8_t>(i * 3)) << i;
        ASSERT_EQ(buffer[2 * i + 1], 0) << i;
    }
    EXPECT_EQ(buffer[0x200], 0xEE);
    // 0x200 image bytes are 256 EEPROM bytes, fetched in eight packets of 32, with one progress
    // step per packet.
    EXPECT_EQ(board.Count(ReadEeprom), 8);
    EXPECT_EQ(host.Count("step"), 8);

    // A length that ends inside a group reads the whole group and stores only what fits.
    std::vector<std::uint8_t> program(40 + 4, 0xEE);
    board.flash = std::vector<std::uint8_t>(64, 0x11);
    driver.ReadChip(40, 0, program.data(), &host, ReadAreaProgram);
    // 40 bytes need two groups of 32. The second group supplies 24 bytes more than were asked for,
    // and those must be dropped instead of overrunning the caller's buffer.
    EXPECT_EQ(board.Count(ReadFlash), 2);
    EXPECT_EQ(program[39], 0x11);
    EXPECT_EQ(program[40], 0xEE);

    // Area 4 is not one that ReadChip knows; it is refused with 19 and not read as some other
    // area.
    ExpectFailure(19, "USBPPPDriver::ReadChip",
                  [&] { driver.ReadChip(4, 0, program.data(), &host, 4); });
}

TEST(USBPPPDriverTest, ReadsPic18ConfigurationAndEepromAsBytes)
{
    ScriptFolder folder;
    ScriptedProgrammerBoard board;
    // Configuration comes from the chip's own address space at 0x300000, so it is set in
    // pic18Bytes, while the EEPROM has a field and a packet type of its own.
    for (std::uint32_t i = 0; i < 14; ++i) {
        board.pic18Bytes[0x300000 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    board.eeprom = std::vector<std::uint8_t>(256, 0x42);
    ScriptedPPPDriver driver(board);
    RecordingHost host;
    host.table = "8bConfigData.csv";
    host.chip = "18F4550";
    std::vector<std::uint8_t> config(14);
    driver.ReadChip(14, 0x300000, config.data(), &host, ReadAreaConfig);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(config[static_cast<std::size_t>(i)], 0xA0 + i);
    }
    std::vector<std::uint8_t> eeprom(256);
    // Drops the traffic of the configuration read, so the counts below belong to the EEPROM read
    // alone.
    board.packets.clear();
    driver.ReadChip(256, 0xF00000, eeprom.data(), &host, ReadAreaEeprom);
    // 256 image bytes are 256 EEPROM bytes here: this family has no zero byte after each data
    // byte, unlike the 14-bit one.
    EXPECT_EQ(eeprom, std::vector<std::uint8_t>(256, 0x42));
    EXPECT_EQ(board.Count(ReadEeprom), 8);
    EXPECT_EQ(board.Transfers(), std::vector<std::string>{"9 46 0000"});
    EXPECT_EQ(board.Sent(ReadEeprom)[0], "0420120000");
}

TEST(USBPPPDriverTest, VersionAndExecute)
{
    ScriptedProgrammerBoard board;
    ScriptedPPPDriver driver(board);
    std::string text;
    driver.ReportBoardVersion(&text);
    EXPECT_EQ(text, "version = 9 : 1 : 2 : 3");
    // Forgets the version query, so that the scheme upload checked below can only come from
    // Execute.
    board.packets.clear();
    driver.Execute(0);
    // Type 1: the exit scheme goes to slot 5, then the board leaves programming mode.
    EXPECT_EQ(board.Sent(UploadScheme),
              std::vector<std::string>{"10080500000900090309040907"});
    EXPECT_EQ(board.packets.back(), std::vector<std::uint8_t>{LeaveProgMode});
    EXPECT_FALSE(driver.ProgModeActive());
}

// A write of an 18F4550 image through the scripted board, with the chip in the socket given
// by its device id bytes and the answers to the prompts.
class USBPPPDriverWriteTest : public ::testing::Test {
protected:
    USBPPPDriverWriteTest()
    {
        // The scripts replace real chip algorithms with short recognisable ones. The erase script
        // sends the operand 0x0BAD, which nothing else here uses, so Erased() can search for it.
        // Both chips are listed because the mismatch test may switch from one to the other.
        folder.Scripts(
            R"X(<script name="e"><cmd name="C" a0="0" a1="0x0BAD"/></script>
                <script name="p"><cmd name="L"><cmd name="A" a0="$(addr)"/>
                  <cmd name="W" a0="64"/></cmd></script>
                <script name="d"><cmd name="L"><cmd name="B" a0="$(addr)"/>
                  <cmd name="S" a0="0"/></cmd></script>)X",
            "[18F4550]\nerase=e\nprog=p\nconfig=c\ndata=d\n"
            "[18F2550]\nerase=e\nprog=p\nconfig=c\ndata=d\n");
        host.table = "8bConfigData.csv";
        host.chip = "18F4550";
        image.blockSize = 256;
        const std::vector<std::uint8_t> code(256, 0x5A);
        image.WriteBytes(code.data(), code.size(), 0);
        const std::vector<std::uint8_t> config = {0x24, 0x0E};
        image.WriteBytes(config.data(), config.size(), 0x300000);
        const std::vector<std::uint8_t> eeprom = {0x05};
        image.WriteBytes(eeprom.data(), eeprom.size(), 0xF00000);
        // The write ends by reading flash back, and the scripted board answers from this field, so
        // it is preset to what a good write would leave. Tests of failed verification change it.
        board.flash = code;
        WarningList.clear();
    }
    ~USBPPPDriverWriteTest() override { WarningList.clear(); }

    // Sets the id that detection will find, low byte first: 0x03 and 0x12 read as 0x1203, which is
    // chip id 0x1200 with revision 3.
    void Socket(std::uint8_t devid1, std::uint8_t devid2)
    {
        board.pic18Bytes[0x3FFFFE] = devid1;
        board.pic18Bytes[0x3FFFFF] = devid2;
    }
    // Searches all packets recorded since the last clear, so a test that writes more than once
    // must clear them or first prove that no erase had happened.
    bool Erased() const
    {
        const auto transfers = board.Transfers();
        return std::find(transfers.begin(), transfers.end(), "9 0 0bad") != transfers.end();
    }

    VirtualTime time;
    ScriptFolder folder;
    ScriptedProgrammerBoard board;
    // Members are initialised in the order of their declaration, and the driver keeps using the
    // board, so it must stay below it. The same holds for the image and its progress sink.
    ScriptedPPPDriver driver{board};
    PromptingHost host;
    NullProgressSink progress;
    UserProgram image{progress};
};

// The detected chip is named first and the specified one second; swapping them would reverse what
// the user's answer means.
const char* const kMismatch =
    "The chip detected does not match the device specified. Use detected chip?\r\n"
    "   Select 'Yes' to use device on the board: 18F2550\r\n"
    "   Select 'No' to use device specified: 18F4550\r\n";
const char* const kUndetected =
    "The chip could not be detected. Click 'OK' to use the specified chip (18F4550)";

TEST_F(USBPPPDriverWriteTest, TheSelectedChipInTheSocketIsWrittenWithoutAPrompt)
{
    Socket(0x03, 0x12);  // 18F4550 revision 3
    EXPECT_EQ(driver.WriteChip(&image, 256, &host), 1);
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_EQ(driver.Info().chipId, 0x1200);
    EXPECT_TRUE(Erased());
    const auto transfers = board.Transfers();
    const auto has = [&](const char* t) {
        return std::find(transfers.begin(), transfers.end(), t) != transfers.end();
    };
    EXPECT_TRUE(has("3 0 8ea6"));   // configuration
    // Configuration bytes are written singly through a 16-bit transfer. The byte for the even
    // address sits in the low half and the one for the odd address in the high half, with 0xFF
    // filling the other: 0x24 gives ff24 and 0x0E gives 0eff.
    EXPECT_TRUE(has("3 f ff24"));   // first configuration byte
    EXPECT_TRUE(has("3 f 0eff"));   // second configuration byte
    EXPECT_TRUE(has("3 0 0e05"));   // the EEPROM byte
    EXPECT_TRUE(has("3 d 5a5a"));   // program memory
    EXPECT_TRUE(WarningList.empty());
    // The verification pass: 256 bytes of program memory read back in groups of 32.
    EXPECT_EQ(board.Count(ReadFlash), 8);
    EXPECT_EQ(host.events.front(), "range 0 143");  // 8 program, 7 configuration, 128 EEPROM
    EXPECT_EQ(host.events.back(), "pos 0");

    // The erase section follows the detection's exit without entering programming mode.
    std::size_t erase = 0;
    // Finds the first chip transfer whose operand has the low byte 0xAD, that is, the erase
    // script's 0x0BAD.
    for (std::size_t i = 0; i < board.packets.size(); ++i) {
        if (board.packets[i][0] == Icsp && board.packets[i][5] == 0xAD) {
            erase = i;
            break;
        }
    }
    // Guards the two look-backs below; if no erase packet was found, the index would still be 0
    // and the subtraction would wrap around.
    ASSERT_GE(erase, 2u);
    EXPECT_EQ(board.packets[erase - 1][0], UploadScheme);
    EXPECT_EQ(board.packets[erase - 1][2], kEntrySlot);
    EXPECT_EQ(board.packets[erase - 2][0], LeaveProgMode);
}

TEST_F(USBPPPDriverWriteTest, ADifferentChipInTheSocketAsksWhichToUse)
{
    const struct {
        MessageBoxResult answer;
        int failure;
        const char* chipAfter;
    } cases[] = {
        {MessageBoxResult::Yes, 0, "18F2550"},
        {MessageBoxResult::No, 0, "18F4550"},
        {MessageBoxResult::Cancel, 52, "18F4550"},
    };
    for (const auto& c : cases) {
        // The rows share one fixture, so traffic, prompts and chip are reset each time. The Yes
        // row leaves 18F2550 in host.chip, which would then match the socket and suppress the next
        // prompt.
        board.packets.clear();
        host.prompts.clear();
        host.chip = "18F4550";
        host.answers = {c.answer};
        Socket(0x41, 0x12);  // 18F2550 revision 1
        if (c.failure) {
            ExpectFailure(c.failure, "USBPPPDriver::WriteChip",
                          [&] { driver.WriteChip(&image, 256, &host); });
            // Cancelling must take effect before anything destructive is sent to the chip.
            EXPECT_FALSE(Erased());
        } else {
            driver.WriteChip(&image, 256, &host);
            EXPECT_TRUE(Erased());
            EXPECT_EQ(driver.Chip().chipName, c.chipAfter);
        }
        EXPECT_EQ(host.prompts, std::vector<std::string>{kMismatch});
        // Answering Yes also changes the host's selection, so that host and driver agree on the
        // chip afterwards; the other answers leave it alone.
        EXPECT_EQ(host.chip, c.chipAfter);
    }
}

TEST_F(USBPPPDriverWriteTest, AnUnknownChipAsksWhetherToUseTheSelectedOne)
{
    // The id 0x7F00 belongs to neither chip in the table, so there is no detected chip to offer
    // and the prompt has just OK and Cancel.
    Socket(0x00, 0x7F);
    host.answers = {MessageBoxResult::Cancel};
    ExpectFailure(52, "USBPPPDriver::WriteChip", [&] { driver.WriteChip(&image, 256, &host); });
    EXPECT_FALSE(Erased());
    EXPECT_EQ(host.prompts, std::vector<std::string>{kUndetected});

    host.prompts.clear();
    host.answers = {MessageBoxResult::Ok};
    driver.WriteChip(&image, 256, &host);
    EXPECT_EQ(host.prompts, std::vector<std::string>{kUndetected});
    // The packets were not cleared in between, but the cancelled write sent no erase, so this one
    // comes from the second call.
    EXPECT_TRUE(Erased());
    EXPECT_EQ(driver.Chip().chipName, "18F4550");
}

TEST_F(USBPPPDriverWriteTest, RefusalsAndTheWritesOwnCheck)
{
    Socket(0x03, 0x12);
    host.chip = "";
    ExpectFailure(51, "USBPPPDriver::WriteChip", [&] { driver.WriteChip(&image, 256, &host); });
    ExpectFailure(51, "USBPPPDriver::EraseChip", [&] { driver.EraseChip(0, 256, &host); });
    host.chip = "18F4550";
    UserProgram empty(progress);
    ExpectFailure(18, "USBPPPDriver::WriteChip", [&] { driver.WriteChip(&empty, 256, &host); });
    // Covers all three refusals above: the missing chip name and the empty image are found before
    // the first packet.
    EXPECT_TRUE(board.packets.empty());

    // The chip does not hold what was written (a transfer fault): the write fails, naming what
    // was seen.
    board.flash[17] = 0x00;
    const CorvaneException failure = FailureOf([&] { driver.WriteChip(&image, 256, &host); });
    EXPECT_EQ(failure.code, 20);
    EXPECT_EQ(failure.functionName, "USBPPPDriver::VerifyFlash");
    EXPECT_EQ(failure.detail, "program memory at [000011] reads back 0x00 where 0x5a was written");
    EXPECT_TRUE(WarningList.empty());

    // Program memory reads as zeros after a write that set the configuration: the chip reads
    // as a code-protected one does. That stays a warning, saying so.
    board.flash.assign(256, 0x00);
    driver.WriteChip(&image, 256, &host);
    ASSERT_EQ(WarningList.size(), 1u);
    EXPECT_EQ(WarningList[0].code, 20);
    EXPECT_EQ(WarningList[0].text,
              "Flash memory not verified - read as zeros from [000000], as a chip whose "
              "configuration sets code protection reads");

    // Without configuration in the image nothing can have protected the chip.
    WarningList.clear();
    // The flash still reads as zeros; the image without configuration is the one difference from
    // the write above, and it brings the failure back.
    UserProgram codeOnly(progress);
    codeOnly.blockSize = 256;
    const std::vector<std::uint8_t> code(256, 0x5A);
    codeOnly.WriteBytes(code.data(), code.size(), 0);
    EXPECT_EQ(FailureOf([&] { driver.WriteChip(&codeOnly, 256, &host); }).code, 20);
    EXPECT_TRUE(WarningList.empty());
}

TEST_F(USBPPPDriverWriteTest, DataAboveTheFamilysAddressesIsRefusedBeforeTheBoardIsUsed)
{
    const std::vector<std::uint8_t> far(32, 0x11);
    // 0x1000000 is the first address past 0xFFFFFF, and 32 bytes from there end at 0x100001F, the
    // range given in the message.
    image.WriteBytes(far.data(), far.size(), 0x1000000);
    const CorvaneException failure = FailureOf([&] { driver.WriteChip(&image, 256, &host); });
    EXPECT_EQ(failure.code, 18);
    EXPECT_EQ(failure.detail, "data at [1000000]-[100001f] does not fit: the 18F4550's family "
                              "has the addresses [000000]-[ffffff]");
    EXPECT_TRUE(board.packets.empty());
}

TEST_F(USBPPPDriverWriteTest, ChipTablesWithImplausibleSizesAreRefusedByTheChipDrivers)
{
    // The 18F4550's line with a program size no PIC18 has, on line 2 of a table of its own.
    std::ifstream table(ProgramFolder + "8bConfigData.csv");
    std::string first;
    std::string line;
    std::getline(table, first);
    // The comma in the prefix makes the whole chip name match, so a longer name with the same
    // beginning is passed over.
    while (std::getline(table, line) && !line.starts_with("18F4550,")) {
    }
    // Searching with both commas replaces a whole field and not part of a longer number.
    line.replace(line.find(",8000,"), 6, ",FFFFFFFF,");
    std::ofstream(ProgramFolder + "bad.csv") << first << "\n" << line << "\n";

    USBDSPICDriver dspic;
    USBKX330Driver kx330;
    USBPICDriver pic;
    // The four drivers are called through their common base and must give the same refusal, so a
    // bad table cannot pass by way of another board type.
    for (USBDevice* board : std::initializer_list<USBDevice*>{&driver, &dspic, &kx330, &pic}) {
        ParseCsvFile record;
        const CorvaneException failure =
            FailureOf([&] { board->LoadChipData(&record, "bad.csv", "18F4550"); });
        EXPECT_EQ(failure.code, 30);
        EXPECT_NE(failure.detail.find("bad.csv line 2, field 4 (program size) of 18F4550: "
                                      "0xFFFFFFFF is outside 0x1-0x200000"),
                  std::string::npos)
            << failure.detail;
    }
}

TEST_F(USBPPPDriverWriteTest, EraseEntersProgrammingModeBeforeTheEraseScript)
{
    // Called without a detection first. Here programming mode is entered between the scheme upload
    // and the erase command, whereas WriteChip sends its erase directly after the upload.
    driver.EraseChip(0, 256, &host);
    ASSERT_TRUE(Erased());
    const auto& last = board.packets;
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(last[last.size() - 2][0], EnterProgMode);
    EXPECT_EQ(last[last.size() - 3][0], UploadScheme);
}

}  // namespace
