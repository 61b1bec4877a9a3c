/*
 * Checks the reports USBHID exchanges with a simulated ARM HID board. A report is an id and 64
 * bytes of payload: a command word, an offset or address word, eight more bytes and 48 of data.
 * Load reports (command 1) fill a page and a closing report (3 for a 256-byte page, 5 for a
 * 128-byte half) writes it; the board acknowledges with FF 00 00 00. The tests look at the
 * reports, the simulated flash and the host's events, and the parameterized ones break the
 * exchange partway and check the failure and the time it took.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ImageTestSupport.h"
#include "USB/HidBoardFixture.h"
#include "USB/USBScheduler.h"
#include "USB/drivers/USBHID.h"
#include "USB/framework/WarningList.h"
#include "sim/boards/SimulatedArmHidBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class USBHIDTest : public HidBoardFixture {
protected:
    // Payload (the 64 bytes after the report id) of a written report.
    static Bytes Payload(const Bytes& report) { return Bytes(report.begin() + 1, report.end()); }
    static std::uint32_t Word(const Bytes& payload, std::size_t at)
    {
        // The top byte is cast before the shift, because a byte promoted to int and shifted by 24
        // could reach the sign bit.
        return payload[at] | (payload[at + 1] << 8) | (payload[at + 2] << 16) |
               (static_cast<std::uint32_t>(payload[at + 3]) << 24);
    }
    // What the simulated flash holds at [address, address + count).
    Bytes FlashAt(std::uint32_t address, std::size_t count)
    {
        const auto& flash = SimBoard<SimulatedArmHidBoard>().Flash().Bytes();
        return Bytes(flash.begin() + address, flash.begin() + address + count);
    }
};

// 256 = 5 x 48 + 16: five full load reports, and the last 16 bytes travel in the closing report
// itself.
TEST_F(USBHIDTest, PageOf256IsFiveLoadsAndOneClosingReportWithTheStaleTail)
{
    SimulateTraced("armhid");
    auto image = MakeImage();
    Fill(*image, 0x2000, 256);
    auto driver = Found<USBHID>();
    EXPECT_EQ(driver->WriteChip(image.get(), 256, &host_), 1);

    const auto reports = Written();
    ASSERT_EQ(reports.size(), 6u);
    const Bytes page = PatternBytes(0x2000, 256);
    for (std::size_t i = 0; i < 5; ++i) {
        const Bytes payload = Payload(reports[i]);
        EXPECT_EQ(Word(payload, 0), 1u);
        // The offset counts four-byte words, so it advances by 48 / 4 = 12 with each report: 0,
        // 12, 24, 36, 48.
        EXPECT_EQ(Word(payload, 4), 12 * i);
        EXPECT_EQ(Bytes(payload.begin() + 8, payload.begin() + 16), Bytes(8, 0));
        EXPECT_EQ(Bytes(payload.begin() + 16, payload.end()),
                  Bytes(page.begin() + 48 * i, page.begin() + 48 * (i + 1)));
    }
    // The last load put page bytes 192-239 at payload 16-63. The closing report overwrites only
    // payload 16-31 with data, so page bytes 208-239 remain behind it.
    const Bytes closing = Payload(reports[5]);
    EXPECT_EQ(Word(closing, 0), 3u);
    EXPECT_EQ(Word(closing, 4), 0x2000u);
    EXPECT_EQ(Bytes(closing.begin() + 16, closing.begin() + 32),
              Bytes(page.begin() + 240, page.end()));
    // After its data the closing report keeps what the last load report had there.
    EXPECT_EQ(Bytes(closing.begin() + 32, closing.end()),
              Bytes(page.begin() + 208, page.begin() + 240));

    EXPECT_EQ(FlashAt(0x2000, 256), page);
    EXPECT_EQ(host_.events,
              (std::vector<std::string>{"range 0 1", "step", "wait 50", "pos 0", "wait 100"}));
    EXPECT_FALSE(driver->IsOpen());
}

// The bootloader protects its own 8 KiB: pages there are not sent, and the send says so.
TEST_F(USBHIDTest, DataInTheBootloaderAreaIsListedNotSent)
{
    SimulateTraced("armhid");
    WarningList.clear();
    auto image = MakeImage();
    Fill(*image, 0x1F00, 0x200);  // the last bootloader page and the first program page
    auto driver = Found<USBHID>();
    EXPECT_EQ(driver->WriteChip(image.get(), 256, &host_), 1);
    const auto reports = Written();
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(Word(Payload(reports[5]), 4), 0x2000u);
    EXPECT_EQ(FlashAt(0x2000, 256), PatternBytes(0x2000, 256));
    ASSERT_EQ(WarningList.size(), 1u);
    EXPECT_EQ(WarningList[0].text,
              "Data at [001f00]-[001fff] not written: the bootloader protects [000000]-[001fff]");
    WarningList.clear();
}

// The driver cannot know how much flash the board's chip has: a page past it goes unanswered
// and the failure names the page; data past the biggest chip's flash is refused unsent.
TEST_F(USBHIDTest, DataPastTheFlashNamesThePageOrIsRefusedUnsent)
{
    SimulateTraced("armhid,flash=262144");
    auto image = MakeImage();
    Fill(*image, 0x2000, 256);
    // The simulated flash ends at 262144 = 0x40000, so this page gets no reply. Its 32 bytes go
    // out as a full page, which is why the failure names addresses up to 0x500FF.
    Fill(*image, 0x50000, 32);
    auto driver = Found<USBHID>();
    const CorvaneException unanswered =
        FailureOf([&] { driver->WriteChip(image.get(), 256, &host_); });
    EXPECT_EQ(unanswered.code, 54);
    EXPECT_EQ(unanswered.detail, "no reply within 5000 ms, for the page at [050000]-[0500ff]");
    EXPECT_EQ(bus_->TakeRefusals(),
              std::vector<std::string>{"armhid hid: page 0x50000 lies past the flash's end "
                                       "0x40000"});

    SimulateTraced("armhid");
    // 0x80000 is the first address behind the largest flash, 512 KiB. The image still holds the
    // page at 0x2000, and even that is not sent.
    Fill(*image, 0x80000, 32);
    driver = Found<USBHID>();
    const CorvaneException refused = FailureOf([&] { driver->WriteChip(image.get(), 256, &host_); });
    EXPECT_EQ(refused.code, 18);
    EXPECT_EQ(refused.detail,
              "data at [080000]-[08001f] does not fit: the largest flash of the board's chips is "
              "[000000]-[07ffff]");
    EXPECT_TRUE(Written().empty());
}

// 128 = 48 + 48 + 32, so each half takes two loads and a closing report with 32 bytes. The second
// half's closing report also carries the page address 0x2000, not 0x2080.
TEST_F(USBHIDTest, BlockSize128SendsTwoHalvesClosedWithCommand5AtThePageAddress)
{
    SimulateTraced("armhid");
    auto image = MakeImage();
    Fill(*image, 0x2000, 256);
    auto driver = Found<USBHID>();
    driver->WriteChip(image.get(), 128, &host_);

    const auto reports = Written();
    ASSERT_EQ(reports.size(), 6u);
    const Bytes page = PatternBytes(0x2000, 256);
    for (std::size_t half = 0; half < 2; ++half) {
        const Bytes first = Payload(reports[3 * half]);
        const Bytes second = Payload(reports[3 * half + 1]);
        const Bytes closing = Payload(reports[3 * half + 2]);
        const auto base = page.begin() + 128 * half;
        EXPECT_EQ(Word(first, 0), 1u);
        EXPECT_EQ(Word(first, 4), 0u);
        EXPECT_EQ(Word(second, 4), 12u);
        EXPECT_EQ(Bytes(second.begin() + 16, second.end()), Bytes(base + 48, base + 96));
        EXPECT_EQ(Word(closing, 0), 5u);
        EXPECT_EQ(Word(closing, 4), 0x2000u);
        EXPECT_EQ(Bytes(closing.begin() + 16, closing.begin() + 48), Bytes(base + 96, base + 128));
        EXPECT_EQ(Bytes(closing.begin() + 48, closing.end()), Bytes(base + 80, base + 96));
    }
    EXPECT_EQ(FlashAt(0x2000, 256), page);
}

// An empty or null image fails before the host hears of a range. A block size of 512 is refused
// only after "range 0 2", but still before the first report.
TEST_F(USBHIDTest, ImageProblemsFailBeforeAnythingIsSent)
{
    SimulateTraced("armhid");
    auto driver = Found<USBHID>();
    auto empty = MakeImage();
    ExpectFailure(18, "USBHID::BreakDownDataStructure",
                  [&] { driver->WriteChip(empty.get(), 256, &host_); });
    ExpectFailure(18, "USBHID::BreakDownDataStructure",
                  [&] { driver->WriteChip(nullptr, 256, &host_); });
    EXPECT_TRUE(host_.events.empty());

    auto image = MakeImage();
    Fill(*image, 0x2000, 512);
    ExpectFailure(19, "USBHID::BreakDownDataStructure",
                  [&] { driver->WriteChip(image.get(), 512, &host_); });
    EXPECT_EQ(host_.events, std::vector<std::string>{"range 0 2"});
    EXPECT_TRUE(Written().empty());
    EXPECT_FALSE(driver->IsOpen());
}

TEST_F(USBHIDTest, EveryByteOfBlocksLongerOrShorterThanAPageIsWritten)
{
    SimulateTraced("armhid");
    // The image's own block size (512 here, 16 below) need not match the 256-byte page: a long
    // block is cut into pages, a short one is placed at its offset within the page.
    auto big = MakeImage(512);
    Fill(*big, 0x2000, 512);
    auto driver = Found<USBHID>();
    driver->WriteChip(big.get(), 256, &host_);
    EXPECT_EQ(FlashAt(0x2000, 512), PatternBytes(0x2000, 512));
    EXPECT_EQ(host_.Count("wait 50"), 2);  // a pause after every page

    // A partly filled page keeps 0xFF where the image holds nothing.
    auto small = MakeImage(16);
    Fill(*small, 0x3010, 16);
    driver->WriteChip(small.get(), 256, &host_);
    // 0x3010 lies 0x10 into the page at 0x3000, so bytes 16-31 hold data and the other 240 stay
    // 0xFF.
    Bytes expected(256, 0xFF);
    const Bytes data = PatternBytes(0x3010, 16);
    std::copy(data.begin(), data.end(), expected.begin() + 0x10);
    EXPECT_EQ(FlashAt(0x3000, 256), expected);
}

TEST_F(USBHIDTest, HoldWaitsForTheAcknowledgementAndExecuteSendsWithoutWaiting)
{
    SimulateTraced("armhid");
    auto driver = Found<USBHID>();
    driver->HoldInProgramming();
    EXPECT_TRUE(SimBoard<SimulatedArmHidBoard>().Held());
    EXPECT_TRUE(driver->IsOpen());  // left open for the write that follows
    driver->Execute(0);
    EXPECT_EQ(SimBoard<SimulatedArmHidBoard>().Started(), 1);

    const auto trace = Trace();
    // A fourth entry would be an acknowledgement of the run report; Execute returns without
    // reading one.
    ASSERT_EQ(trace.size(), 3u);  // hold, its acknowledgement, run
    Bytes hold(65, 0);
    hold[1] = 0x76;
    EXPECT_EQ(trace[0].bytes, hold);
    EXPECT_FALSE(trace[1].out);
    EXPECT_EQ(Bytes(trace[1].bytes.begin() + 1, trace[1].bytes.begin() + 5),
              (Bytes{0xFF, 0, 0, 0}));
    Bytes run(65, 0);
    run[1] = 0x78;
    EXPECT_EQ(trace[2].bytes, run);
}

TEST_F(USBHIDTest, WithoutABoardWriteAndHoldFail17AndExecuteDoesNothing)
{
    SimulateTraced("armhid,detach=1");
    auto driver = Found<USBHID>();
    // The driver found the board before it detached at 1 ms, so the calls below are the first to
    // meet the loss. A write or a hold has to report it; Execute treats it as nothing to do.
    bus_->Clock().SleepMs(5);
    auto image = MakeImage();
    Fill(*image, 0x2000, 256);
    ExpectFailure(17, "USBHID::WriteChip", [&] { driver->WriteChip(image.get(), 256, &host_); });
    ExpectFailure(17, "USBHID::HoldInProgramming", [&] { driver->HoldInProgramming(); });
    EXPECT_NO_THROW(driver->Execute(0));
    EXPECT_TRUE(Trace().empty());
}

TEST_F(USBHIDTest, NoHandleOutlivesItsDriver)
{
    // Every open handle of a simulated board holds a share of it beside the bus's own.
    Simulate("armhid;stproto");
    // Taken by reference, because a copy of the shared pointer would itself raise use_count by
    // one.
    const auto& arm = bus_->Boards().at(0);
    const auto& proto = bus_->Boards().at(1);
    {
        USBScheduler scheduler;
        scheduler.Enumerate(true);
        ASSERT_EQ(scheduler.DeviceCount(), 2);
        EXPECT_EQ(arm.use_count(), 2);  // held open by USBHID's HoldInProgramming
        EXPECT_EQ(proto.use_count(), 1);
        scheduler.FirstDevice()->Execute(0);
        scheduler.Enumerate(true);  // the drivers of the last scan are destroyed
        // Two again, not three: the new driver's handle is counted, and that of the driver
        // destroyed by the second scan has been released.
        EXPECT_EQ(arm.use_count(), 2);
    }
    EXPECT_EQ(arm.use_count(), 1);
    EXPECT_EQ(proto.use_count(), 1);
}

TEST_F(USBHIDTest, ReadAndEraseAreNotSupported)
{
    Simulate("armhid");
    auto driver = Found<USBHID>();
    std::uint8_t buffer[4] = {};
    ExpectFailure(16, "USBHID::ReadChip", [&] { driver->ReadChip(4, 0x2000, buffer, &host_, 3); });
    ExpectFailure(16, "USBHID::EraseChip", [&] { driver->EraseChip(0, 256, &host_); });
    int start = 0;
    int length = 100;
    driver->AdjustReadArea(3, &start, &length);
    EXPECT_EQ(start, 8192);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(driver->GetBoardType(), 7);
}

// One way to break the exchange and the failure it must give; fault completes the board's spec
// after "fault=", and function is the name the failure carries.
struct FaultCase {
    const char* fault;
    int code;
    const char* function;
    std::int64_t maxMs;  // virtual time the failed write may take
};

class USBHIDFaultTest : public USBHIDTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(USBHIDFaultTest, ABoardThatStopsAnsweringEndsTheWriteWithTheRightFailure)
{
    // Messages count writes and replies alike: 1 first load, 2 its acknowledgement, 3 second load,
    // 4 its acknowledgement...
    const FaultCase& c = GetParam();
    SimulateTraced(std::string("armhid,fault=") + c.fault);
    auto image = MakeImage();
    // Two pages make twelve reports and twelve replies, so the messages up to 8 fall within the
    // loads of the first page.
    Fill(*image, 0x2000, 512);
    auto driver = Found<USBHID>();
    const std::int64_t start = bus_->Clock().NowMs();
    ExpectFailure(c.code, c.function, [&] { driver->WriteChip(image.get(), 256, &host_); });
    // A limit of 10 ms shows that the fault was noticed at once and not by running into a timeout.
    EXPECT_LE(bus_->Clock().NowMs() - start, c.maxMs);
    EXPECT_FALSE(driver->IsOpen());
}

// Odd numbers are reports and even ones their acknowledgements: 4 answers the second load, 7 is
// the fourth load and 8 its answer. Only the dropped reply has to be found by waiting, so only
// that case allows for the timeout.
INSTANTIATE_TEST_SUITE_P(
    Faults, USBHIDFaultTest,
    ::testing::Values(
        // A lost acknowledgement: the bounded wait of the single style, then failure 54.
        FaultCase{"drop@4", 54, "USBHID::ReceiveCommand",
                  HidConnection::kSingleStyleTimeoutMs + 10},
        // An acknowledgement that is not FF 00 00 00.
        FaultCase{"corrupt@4:2", 6, "USBHID::SendBytes", 10},
        FaultCase{"truncate@4:1", 6, "USBHID::SendBytes", 10},
        // The board unplugged while a report goes out, and while its answer comes back.
        FaultCase{"remove@7", 6, "USBHID::SendBytes", 10},
        FaultCase{"remove@8", 6, "USBHID::ReceiveCommand", 10}));

}  // namespace
