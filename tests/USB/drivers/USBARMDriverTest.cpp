/*
 * Runs USBARMDriver against a simulated ARM board and checks the bytes on the wire, the contents
 * of the simulated flash and the failures reported. A test attaches a board by a spec string such
 * as "armboot,fault=drop@2", calls the driver, then reads the log or the flash. A transfer is a
 * one-byte command, a prompt, a four-byte count, another prompt and then the data. Times come from
 * the bus's simulated clock. WarningList and LastFailureCode are shared by all tests, so a test
 * that checks them sets them first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ImageTestSupport.h"
#include "USB/PicTestSupport.h"
#include "USB/USBScheduler.h"
#include "USB/drivers/USBARMDriver.h"
#include "USB/framework/WarningList.h"
#include "sim/boards/SimulatedArmBoard.h"

namespace {

class USBARMDriverTest : public SimBusFixture {
protected:
    // Puts a fresh simulated board on the bus, makes a new driver and lets it find board 0. A
    // second call in one test replaces both, so start counts begin again at 0. The returned
    // reference dies with the next Attach or driver.reset().
    USBARMDriver& Attach(const std::string& specs)
    {
        // A driver never outlives the bus its board is on.
        driver.reset();
        Simulate(specs, {true, "", dir.File("wire.jsonl")});
        driver = std::make_unique<USBARMDriver>();
        EXPECT_TRUE(driver->FindDevice(0)) << specs;
        return *driver;
    }
    void TearDown() override
    {
        // The driver's destructor may still send the run command to its board, so it has to go
        // before the base class cleans up.
        driver.reset();
        SimBusFixture::TearDown();
    }
    SimulatedArmBoard& Board() { return dynamic_cast<SimulatedArmBoard&>(*bus_->Boards().front()); }
    std::vector<std::uint8_t>& Flash() { return Board().Flash().Bytes(); }
    std::vector<std::string> Wire() { return ReadWireLog(dir.File("wire.jsonl")); }
    // Only what the host wrote, one hex string for each message; the board's prompts and data are
    // logged on ep81 and left out.
    std::vector<std::string> Sent() { return WrittenOn(Wire(), "ep01"); }
    std::vector<std::uint8_t> FlashAt(std::size_t address, std::size_t count)
    {
        return {Flash().begin() + static_cast<long>(address),
                Flash().begin() + static_cast<long>(address + count)};
    }

    TempDir dir;
    RecordingHost host;
    std::unique_ptr<USBARMDriver> driver;
};

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Two hex digits and the terminating NUL. The format keeps a leading zero, so 0x05 becomes
    // "05", as in the wire log.
    char digits[3];
    for (auto b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// The whole image goes out as one message after a single count, yet the host still sees one step
// and one 50 ms pause for each block.
TEST_F(USBARMDriverTest, ThreeBlocksGoAsOneStreamOf768Bytes)
{
    USBARMDriver& arm = Attach("armboot");
    TestImage image;
    image.Put(0x2000, Pattern(768, 5));
    ASSERT_EQ(image.image.Blocks().size(), 3u);
    EXPECT_EQ(arm.WriteChip(&image.image, 256, &host), 1);
    EXPECT_FALSE(arm.IsOpen());

    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "73");
    // 768 is 0x300, sent least significant byte first: 00 03 00 00.
    EXPECT_EQ(sent[1], "00030000");
    EXPECT_EQ(sent[2], Hex(Pattern(768, 5)));
    EXPECT_EQ(FlashAt(0x2000, 768), Pattern(768, 5));
    EXPECT_EQ(Flash()[0x2000 + 768], 0xFF);
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"range 0 3", "step", "wait 50", "step", "wait 50", "step",
                                        "wait 50", "pos 2", "wait 100"}));
}

// One count covers the span from the first block to the end of the last, so the gap has to be sent
// too, or the block at 0x2400 would land too low.
TEST_F(USBARMDriverTest, GapsBetweenBlocksKeepEveryBlockInItsPlace)
{
    USBARMDriver& arm = Attach("armboot");
    TestImage image;
    image.Put(0x2000, Pattern(100, 1)).Put(0x2400, Pattern(256, 2));
    arm.WriteChip(&image.image, 256, &host);
    EXPECT_EQ(Sent()[1], "00050000");  // 0x2000 to the end of the block at 0x2400
    EXPECT_EQ(FlashAt(0x2000, 0x500), Bytes(image.image, 0x2000, 0x500));
    EXPECT_EQ(FlashAt(0x2400, 256), Pattern(256, 2));
}

// The board runs what it holds at 0x2000 from the reset vector (the second word there): a
// program whose file starts elsewhere is placed with a warning naming both addresses when it
// can run there, refused before anything is sent when it cannot, and a raw binary (from 0) of a
// program linked for 0x2000 goes without a word.
TEST_F(USBARMDriverTest, AProgramFromElsewhereIsPlacedWithAWarningOrRefused)
{
    // Builds a 512-byte program whose bytes 4 to 7 hold the reset vector, least significant byte
    // first: 0x2041 becomes 41 20 00 00. The other bytes are only a pattern.
    const auto program = [](std::uint32_t reset) {
        auto bytes = Pattern(512, 7);
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(reset >> (8 * i));
        }
        return bytes;
    };
    // Each program is 512 bytes long, so placed at 0x2000 it covers 0x2000-0x21FF. The vector
    // 0x2041 lies inside that range; 0xC1 lies below it and 0x4041 above, and those two are
    // refused.
    const struct {
        std::uint32_t address;
        std::uint32_t reset;
        const char* outcome;  // the warning, or the failure's detail when it starts "the"
    } cases[] = {
        {0x0, 0x2041, ""},
        {0x4000, 0x2041,
         "Placed at 0x2000: the file's first data is at 0x4000; the board places it at 0x2000"},
        {0x0, 0xC1,
         "the file's first data is at 0x0; the board places it at 0x2000, where it cannot run: "
         "its reset vector 0xC1 points below the load address, into the bootloader; link the "
         "program for 0x2000"},
        {0x4000, 0x4041,
         "the file's first data is at 0x4000; the board places it at 0x2000, where it cannot "
         "run: its reset vector 0x4041 points outside the program as placed (0x2000-0x21FF); "
         "link the program for 0x2000"},
    };
    for (const auto& c : cases) {
        USBARMDriver& arm = Attach("armboot");
        WarningList.clear();
        TestImage image;
        image.Put(c.address, program(c.reset));
        const std::string outcome = c.outcome;
        // Tells the kinds of text apart: a refusal's detail starts with "the", a warning with
        // "Placed", and an empty string expects success without a warning.
        if (outcome.starts_with("the")) {
            const CorvaneException failure =
                FailureOf([&] { arm.WriteChip(&image.image, 256, &host); });
            EXPECT_EQ(failure.code, 18);
            EXPECT_EQ(failure.detail, outcome);
            EXPECT_TRUE(Sent().empty());
            continue;
        }
        EXPECT_EQ(arm.WriteChip(&image.image, 256, &host), 1);
        EXPECT_EQ(FlashAt(0x2000, 512), program(c.reset));
        ASSERT_EQ(WarningList.size(), outcome.empty() ? 0u : 1u);
        if (!outcome.empty()) {
            EXPECT_EQ(WarningList[0].text, outcome);
        }
    }
    WarningList.clear();
}

TEST_F(USBARMDriverTest, ImagesTheBoardCannotHoldOrEmptyImagesAreRefusedBeforeSending)
{
    USBARMDriver& arm = Attach("armboot");
    TestImage spread;
    // Only 32 bytes of data, but they lie 1 MiB apart, and the stream would have to carry
    // everything between them.
    spread.Put(0x0, Pattern(16, 1)).Put(0x100000, Pattern(16, 2));
    ExpectFailure(18, "USBARMDriver::BreakDownDataStructure",
                  [&] { arm.WriteChip(&spread.image, 256, &host); });
    TestImage empty;
    ExpectFailure(18, "USBARMDriver::BreakDownDataStructure",
                  [&] { arm.WriteChip(&empty.image, 256, &host); });
    ExpectFailure(18, "USBARMDriver::BreakDownDataStructure",
                  [&] { arm.WriteChip(nullptr, 256, &host); });
    EXPECT_TRUE(Sent().empty());
}

TEST_F(USBARMDriverTest, ReadBackTakesTheDataAndTheClosingPromptInPieces)
{
    USBARMDriver& arm = Attach("armboot,chunk=512");
    const auto program = Pattern(1024, 9);
    std::copy(program.begin(), program.end(), Flash().begin() + 0x2000);
    // Six bytes longer than the read and filled with 0xEE, so that a closing prompt stored right
    // behind the 1024 data bytes would show.
    std::vector<std::uint8_t> buffer(1030, 0xEE);
    EXPECT_EQ(arm.ReadChip(1024, 8192, buffer.data(), &host, ReadAreaProgram), 1);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), buffer.begin()));
    EXPECT_EQ(buffer[1024], 0xEE);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"52", "00040000"}));
    const auto wire = Wire();
    // A message of 512 bytes is logged as the 8 characters "in ep81 " and 1024 hex digits, which
    // separates data from the one-byte prompts.
    const auto data = std::count_if(wire.begin(), wire.end(), [](const std::string& m) {
        return m.starts_with("in ep81 ") && m.size() == 8 + 1024;
    });
    EXPECT_EQ(data, 2);  // two reads of 512 bytes
    EXPECT_EQ(wire.back(), "in ep81 23");
    EXPECT_TRUE(arm.IsOpen());  // the read-back leaves the pipes open
}

// The function named in the failure tells which stage noticed the trouble: SendCommand the first
// prompt, SendInt the prompt after the count, ReadChip the data and the prompt that closes it.
TEST_F(USBARMDriverTest, ReadBackFailuresEndWithinAFewSeconds)
{
    // Messages: 1 'R', 2 its prompt, 3 the count, 4 its prompt, 5 the data, 6 the closing '#'.
    const struct {
        const char* board;
        const char* function;
    } cases[] = {
        {"armboot,fault=corrupt@6", "USBARMDriver::ReadChip"},  // data not followed by '#'
        {"armboot,fault=drop@6", "USBARMDriver::ReadChip"},     // no closing prompt
        {"armboot,fault=drop@5", "USBARMDriver::ReadChip"},     // the board stops answering
        {"armboot,fault=truncate@5:100", "USBARMDriver::ReadChip"},
        {"armboot,chunk=64", "USBARMDriver::ReadChip"},         // more than five reads
        {"armboot,fault=drop@2", "USBARMDriver::SendCommand"},  // no prompt
        {"armboot,fault=corrupt@2", "USBARMDriver::SendCommand"},
        {"armboot,fault=drop@4", "USBARMDriver::SendInt"},
    };
    // The chunk=64 board loses nothing, but 1024 bytes would take 16 reads, so this read fails
    // too.
    for (const auto& c : cases) {
        USBARMDriver& arm = Attach(c.board);
        std::vector<std::uint8_t> buffer(1024);
        const auto start = bus_->Clock().NowMs();
        ExpectFailure(6, c.function,
                      [&] { arm.ReadChip(1024, 8192, buffer.data(), &host, ReadAreaProgram); });
        EXPECT_LE(bus_->Clock().NowMs() - start, 5000) << c.board;
    }
    // A count the board cannot hold is refused at its prompt.
    USBARMDriver& arm = Attach("armboot");
    // More than the 253952 bytes the board offers, which is 256 KiB less the 8 KiB bootloader
    // (262144 - 8192).
    std::vector<std::uint8_t> buffer(300000);
    ExpectFailure(6, "USBARMDriver::SendInt",
                  [&] { arm.ReadChip(300000, 8192, buffer.data(), &host, ReadAreaProgram); });
    EXPECT_EQ(bus_->TakeRefusals(),
              std::vector<std::string>{
                  "armboot ep01: count 300000 exceeds the 253952 bytes of flash above the "
                  "bootloader"});
    ExpectFailure(19, "USBARMDriver::ReadChip",
                  [&] { arm.ReadChip(-1, 8192, buffer.data(), &host, ReadAreaProgram); });
}

TEST_F(USBARMDriverTest, WriteFailuresAreReported)
{
    TestImage image;
    image.Put(0x2000, Pattern(512, 1));
    // Messages: 1 's', 2 its prompt, 3 the count, 4 its prompt, 5 the program.
    const struct {
        const char* board;
        const char* function;
    } cases[] = {
        {"armboot,fault=drop@2", "USBARMDriver::SendCommand"},
        {"armboot,fault=delay@4:5000", "USBARMDriver::SendInt"},
        {"armboot,fault=remove@5", "USBARMDriver::BreakDownDataStructure"},
        {"armboot,fault=delay@5:100000", "USBARMDriver::BreakDownDataStructure"},
    };
    // The last case holds a message back for 100 s, far beyond the 5000 ms allowed below, so it
    // passes only if the driver gives up by itself.
    for (const auto& c : cases) {
        USBARMDriver& arm = Attach(c.board);
        const auto start = bus_->Clock().NowMs();
        ExpectFailure(6, c.function, [&] { arm.WriteChip(&image.image, 256, &host); });
        EXPECT_LE(bus_->Clock().NowMs() - start, 5000) << c.board;
    }
    Attach("armboot,detach=1");
    // The driver has already found the board; after this sleep the board, set to detach at 1 ms,
    // is gone.
    bus_->Clock().SleepMs(5);
    ExpectFailure(17, "USBARMDriver::WriteChip",
                  [&] { driver->WriteChip(&image.image, 256, &host); });
}

// The driver cannot know which chip the board carries: a program larger than its flash is
// refused at the count, before any program byte, and the failure says so with the span.
TEST_F(USBARMDriverTest, AProgramLargerThanTheChipIsRefusedAtItsCount)
{
    USBARMDriver& arm = Attach("armboot");
    TestImage image;
    // Sent as whole 256-byte blocks from 0x2000 to 0x500FF, this makes 0x4E100 = 319744 bytes,
    // although only 288 hold data.
    image.Put(0x2000, Pattern(256, 1)).Put(0x50000, Pattern(32, 2));
    const CorvaneException failure =
        FailureOf([&] { arm.WriteChip(&image.image, 256, &host); });
    EXPECT_EQ(failure.code, 6);
    EXPECT_EQ(failure.functionName, "USBARMDriver::SendInt");
    EXPECT_EQ(failure.detail,
              "prompt 0x21, expected '>' or '#': the board refused the program's 319744 bytes "
              "[002000]-[0500ff], more than its chip's flash holds above the bootloader");
    EXPECT_EQ(bus_->TakeRefusals(),
              std::vector<std::string>{"armboot ep01: count 319744 exceeds the 253952 bytes of "
                                       "flash above the bootloader"});
    EXPECT_EQ(Sent(), (std::vector<std::string>{"73", "00e10400"}));
}

// Execute's argument decides what a missing board means: with 0 it is failure 17, with 1 the call
// returns 0 and leaves LastFailureCode alone.
TEST_F(USBARMDriverTest, ExecuteRunsTheProgramAndAcceptsTheDonePrompt)
{
    USBARMDriver& arm = Attach("armboot");
    EXPECT_EQ(arm.Execute(0), 1);  // the board answers 'x' with '#'
    EXPECT_EQ(Sent(), std::vector<std::string>{"78"});
    EXPECT_EQ(Board().StartCount(), 1);
    EXPECT_FALSE(arm.IsOpen());

    Attach("armboot,detach=1");
    bus_->Clock().SleepMs(5);
    LastFailureCode = 0;
    EXPECT_EQ(driver->Execute(1), 0);  // no board: quietly nothing
    EXPECT_EQ(LastFailureCode, 0);
    ExpectFailure(17, "USBARMDriver::Execute", [&] { driver->Execute(0); });
}

// The destructor sends the run command if the driver has talked to the board and has not started
// it yet; the board's StartCount tells whether that happened.
TEST_F(USBARMDriverTest, DestroyingADriverThatUsedTheBoardStartsTheProgram)
{
    std::vector<std::uint8_t> buffer(256);
    Attach("armboot").ReadChip(256, 8192, buffer.data(), &host, ReadAreaProgram);
    driver.reset();
    EXPECT_EQ(Board().StartCount(), 1);

    // Messages 1-6 are the read ('R', prompt, count, prompt, data, '#'); 8 is the prompt to the
    // 'x', which the board does not send.
    Attach("armboot,fault=drop@8").ReadChip(256, 8192, buffer.data(), &host, ReadAreaProgram);
    // An arbitrary marker: the destructor misses its prompt here, yet it must neither throw nor
    // replace the code of an earlier failure.
    LastFailureCode = 42;
    driver.reset();
    EXPECT_EQ(LastFailureCode, 42);
    EXPECT_EQ(Board().StartCount(), 1);

    // A driver that only found or listed the board (listing boards, a scan that looks again),
    // or found nothing, leaves it in its bootloader; one that started it does not start it twice.
    Attach("armboot").HoldInProgramming();
    driver.reset();
    {
        USBARMDriver prototype;
    }
    EXPECT_EQ(Board().StartCount(), 0);
    EXPECT_TRUE(Sent().empty());
    Attach("armboot").Execute(0);
    driver.reset();
    EXPECT_EQ(Board().StartCount(), 1);
}

TEST_F(USBARMDriverTest, FixedAnswersOfTheArmBoard)
{
    USBARMDriver& arm = Attach("armboot");
    EXPECT_EQ(arm.GetBoardType(), 8);
    EXPECT_EQ(USBARMDriver().GetBoardType(), 8);
    bool eeprom = true;
    bool config = true;
    arm.GetOptionalAreas(&eeprom, &config);
    EXPECT_FALSE(eeprom || config);
    ExpectFailure(16, "USBARMDriver::EraseChip", [&] { arm.EraseChip(0, 256, &host); });
    int start = 0;
    int length = 4096;
    // Only the start moves, to 8192 (0x2000), the first address behind the bootloader; the length
    // is kept.
    arm.AdjustReadArea(ReadAreaProgram, &start, &length);
    EXPECT_EQ(start, 8192);
    EXPECT_EQ(length, 4096);
    int chipId = -7;
    int family = -7;
    arm.CheckChipID(&chipId, &family);
    EXPECT_EQ(chipId, -7);
    arm.HoldInProgramming();
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(USBARMDriver().FindDevice(1));
}

// Follows an image through a hex file, a write and a read-back, all with the scheduler's own
// driver. Attach is not used, so no second driver can start the board.
TEST_F(USBARMDriverTest, HexFileIsWrittenAndReadBackThroughTheScheduler)
{
    Simulate("armboot", {true, "", dir.File("wire.jsonl")});
    TestImage source;
    source.Put(0x2000, Pattern(3000, 0x31));
    const std::string file = dir.File("arm.hex");
    source.image.Save(file);
    TestImage loaded;
    loaded.image.requestedBlockSize = 256;
    loaded.image.Load(file);
    {
        USBScheduler scheduler;
        scheduler.WriteToDevice(&loaded.image, 256, &host);
        ASSERT_EQ(scheduler.DeviceCount(), 1);
        EXPECT_EQ(scheduler.CurrentDevice().kind, 8);
        EXPECT_EQ(FlashAt(0x2000, 3000), Pattern(3000, 0x31));

        int start = 0;
        // 3000 bytes rounded up to whole 256-byte blocks: 12 x 256 = 3072. The last 72 bytes are
        // compared with the image's fill.
        int length = 3072;
        scheduler.FirstDevice()->AdjustReadArea(ReadAreaProgram, &start, &length);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xFF);
        scheduler.ReturnProgFromDevice(buffer.data(), length, start, &host, ReadAreaProgram);
        EXPECT_EQ(buffer, Bytes(loaded.image, 0x2000, 3072));
        EXPECT_EQ(Board().StartCount(), 0);
    }
    // The scheduler's end discards the driver, which starts the program.
    EXPECT_EQ(Board().StartCount(), 1);
}

}  // namespace
