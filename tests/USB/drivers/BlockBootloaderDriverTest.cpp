/*
 * Drives the members of the block bootloader family against a simulated board and checks what
 * reaches its flash, which frames and pauses the drivers produce, and which failures they raise.
 * Several tests loop over one table of members, while the rest use a single driver whose exact
 * traffic is known. The board must be simulated before a driver looks for it, and a successful
 * write is preceded by HoldInProgramming(). Expected flash comes from Phantom() and Zeroed(),
 * expected payloads from Command(), Record() and Extended(). The bus clock is virtual, so pauses
 * are compared to the millisecond.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ImageTestSupport.h"
#include "USB/HidBoardFixture.h"
#include "USB/drivers/USBDSPEDriver.h"
#include "USB/drivers/USBKX210v9Bootloader.h"
#include "USB/drivers/USBPVDriver.h"
#include "USB/drivers/USBVOLCP16Driver.h"
#include "USB/framework/WarningList.h"
#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/HexRecord.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the member table: how to simulate the board, the kind its driver must report and how
// to build that driver. The last row builds a USBKX210v9Bootloader, yet its failures carry the
// name USBDSPEDriver, so className can't be taken from the type that make() creates.
struct Member {
    const char* simulate;
    int kind;
    const char* className;  // the class failures name
    std::function<std::unique_ptr<BlockBootloaderDriver>()> make;
};

const std::vector<Member>& Members()
{
    // Built once and shared by the tests. Each call of make() still returns a new driver, so no
    // driver state passes from one loop round to the next.
    static const std::vector<Member> members = {
        {"tikodsp16", 13, "USBDSPEDriver", [] { return std::make_unique<USBDSPEDriver>(); }},
        {"pv", 14, "USBPVDriver", [] { return std::make_unique<USBPVDriver>(); }},
        {"volcdsp16", 15, "USBVOLCP16Driver", [] { return std::make_unique<USBVOLCP16Driver>(); }},
        {"kx210v9BL", 17, "USBDSPEDriver", [] { return std::make_unique<USBKX210v9Bootloader>(); }},
    };
    return members;
}

class BlockBootloaderTest : public HidBoardFixture {
protected:
    // Uses EXPECT because a gtest ASSERT can't return from a function with a result. The driver is
    // handed back even when no board was found, so the tests that follow then fail on their own
    // checks too.
    std::unique_ptr<BlockBootloaderDriver> FoundMember(const Member& member)
    {
        auto driver = member.make();
        EXPECT_TRUE(driver->FindDevice(0)) << member.simulate;
        return driver;
    }
    SimulatedBlockBootloaderBoard& Board() { return SimBoard<SimulatedBlockBootloaderBoard>(); }
    // Copies the range out of the board's flash. The range isn't checked, so address + count must
    // stay within the simulated memory.
    Bytes FlashAt(std::uint32_t address, std::size_t count)
    {
        const auto& flash = Board().Flash().Bytes();
        return Bytes(flash.begin() + address, flash.begin() + address + count);
    }
    // Bytes as the board stores them: every fourth byte (the phantom byte) 0.
    static Bytes Zeroed(std::uint32_t address, Bytes bytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The address decides, not the index: for bytes starting at address 2, index 1
            // (address 3) is the first to become 0.
            if ((address + i) % 4 == 3) {
                bytes[i] = 0;
            }
        }
        return bytes;
    }
    // What the flash must hold after a range given to Fill() has been written and stored by the
    // board.
    static Bytes Phantom(std::uint32_t address, std::size_t count)
    {
        return Zeroed(address, PatternBytes(address, count));
    }
    // Builds the bare payload, the command byte and its data, without the frame around it. The
    // result is compared with WrittenFrames().
    static Bytes Command(std::uint8_t command, const Bytes& data = {})
    {
        Bytes payload{command};
        payload.insert(payload.end(), data.begin(), data.end());
        return payload;
    }
    // A record travels as an ordinary command: the kRecord byte first, then the binary HEX record
    // that HexRecord::Append adds behind it.
    static Bytes Record(std::uint8_t type, std::uint16_t address, const Bytes& data = {})
    {
        Bytes payload{BlockBootloaderDriver::kRecord};
        HexRecord::Append(payload, type, address, data);
        return payload;
    }
    static Bytes Extended(std::uint16_t upper)
    {
        // The upper half of the address goes high byte first, so 0x0001 becomes the data bytes 00
        // 01.
        return Record(HexRecord::kExtendedLinearAddress, 0,
                      {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
    }
    // An image whose block at 0xFF00 carries the KX210 v9 signature, with code around it.
    std::unique_ptr<UserProgram> KX210v9Image(bool signed_)
    {
        auto image = MakeImage();
        Fill(*image, 0x1000, 512);
        Fill(*image, 0xFF00, 256);
        // The signature overwrites the start of the filled block. Without it the block is still
        // there, so the unsigned image tests the content of the block and not its absence.
        if (signed_) {
            const std::string_view text = USBKX210v9Bootloader::kSignature;
            image->WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                              0xFF00);
        }
        return image;
    }
};

TEST_F(BlockBootloaderTest, EveryMemberWritesTheImageWithItsPhantomBytesZero)
{
    for (const Member& member : Members()) {
        SCOPED_TRACE(member.simulate);
        Simulate(member.simulate);
        // Kind 17 refuses an image without the signature with failure 34, so it needs its own
        // image to get as far as writing.
        auto image = member.kind == 17 ? KX210v9Image(true) : MakeImage();
        Fill(*image, 0x0000, 300);
        Fill(*image, 0x1FF00, 256);  // across the 64 KiB line
        const auto before = Content(*image);
        auto driver = FoundMember(member);
        EXPECT_EQ(driver->GetBoardType(), member.kind);
        driver->HoldInProgramming();  // as the scheduler does when it lists the board
        EXPECT_EQ(driver->WriteChip(image.get(), 256, &host_), 1);

        // The image is left as it was loaded.
        EXPECT_EQ(Content(*image), before);
        EXPECT_EQ(FlashAt(0, 300), Phantom(0, 300));
        // The rest of the second block is 0xFF fill, and it is sent as well.
        EXPECT_EQ(FlashAt(300, 212), Zeroed(300, Bytes(212, 0xFF)));
        EXPECT_EQ(FlashAt(0x1FF00, 256), Phantom(0x1FF00, 256));
        if (member.kind == 17) {
            EXPECT_EQ(FlashAt(0x1000, 512), Phantom(0x1000, 512));
            // No phantom zeros here: a block that had been sent would show 0 at every fourth byte,
            // so plain 0xFF means it was never programmed.
            EXPECT_EQ(FlashAt(0xFF00, 256), Bytes(256, 0xFF));  // the signature is not sent
        }
        EXPECT_EQ(Board().Erased(), 1);
        EXPECT_TRUE(Board().EndOfFileSeen());
        EXPECT_EQ(Board().DamagedFrames(), 0);
        EXPECT_FALSE(driver->IsOpen());
    }
}

TEST_F(BlockBootloaderTest, DataPastTheProgramMemoryIsListedAndNotSent)
{
    for (const Member& member : Members()) {
        SCOPED_TRACE(member.simulate);
        Simulate(member.simulate);
        // The list is global and would otherwise carry the two warnings of one member into the
        // count for the next. It is cleared again after the loop for the tests that follow.
        WarningList.clear();
        auto image = member.kind == 17 ? KX210v9Image(true) : MakeImage();
        Fill(*image, 0x55700, 256);  // the last block of the program memory
        Fill(*image, 0x55800, 16);   // the first byte past it
        Fill(*image, 0x60000, 256);
        auto driver = FoundMember(member);
        driver->HoldInProgramming();
        EXPECT_EQ(driver->WriteChip(image.get(), 256, &host_), 1);

        EXPECT_EQ(FlashAt(0x55700, 256), Phantom(0x55700, 256));
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(Board().Refusals().empty()) << Board().Refusals().front();
        EXPECT_TRUE(Board().EndOfFileSeen());
        // ASSERT, because the lines below index the list. The write still returns 1: data out of
        // range is a warning, and its text names the bytes that hold data, 0x55800 to 0x5580F, not
        // the whole 256-byte block.
        ASSERT_EQ(WarningList.size(), 2u);
        EXPECT_EQ(WarningList[0].code, 20);
        EXPECT_EQ(WarningList[0].text,
                  "Data at [055800]-[05580f] not written: the program memory is [000000]-[0557ff]");
        EXPECT_EQ(WarningList[1].text,
                  "Data at [060000]-[0600ff] not written: the program memory is [000000]-[0557ff]");
    }
    WarningList.clear();
}

TEST_F(BlockBootloaderTest, RecordsExtendedAddressesAndEndAsTheBoardExpects)
{
    SimulateTraced("tikodsp16");
    auto image = MakeImage();
    Fill(*image, 0x00000000, 256);
    Fill(*image, 0x00010000, 256);
    Fill(*image, 0x00010100, 256);
    auto driver = Found<USBDSPEDriver>();
    driver->HoldInProgramming();
    driver->WriteChip(image.get(), 256, &host_);

    std::vector<Bytes> expected = {Command(BlockBootloaderDriver::kHold),
                                   Command(BlockBootloaderDriver::kErase), Extended(0x0000)};
    // Appends the 16 data records of one 256-byte block. A record carries only the low 16 bits of
    // its address: 0x10010 is sent as 0x0010 and relies on the extended address record before it.
    const auto records = [&](std::uint32_t start) {
        const Bytes data = Phantom(start, 256);
        for (std::uint32_t offset = 0; offset < 256; offset += 16) {
            expected.push_back(Record(HexRecord::kData, static_cast<std::uint16_t>(start + offset),
                                      Bytes(data.begin() + offset, data.begin() + offset + 16)));
        }
    };
    records(0x00000000);
    expected.push_back(Extended(0x0001));
    records(0x00010000);
    records(0x00010100);  // no new extended address record
    expected.push_back(Record(HexRecord::kEndOfFile, 0));
    EXPECT_EQ(WrittenFrames(), expected);

    // Hold pauses 200 ms, erase 10 ms and runs the bar 50 steps of 10 ms; records go out
    // without pauses.
    EXPECT_EQ(bus_->Clock().NowMs(), 200 + 10 + 50 * 10);
    // The erase steps the bar 50 times, then each of the three blocks adds one step.
    EXPECT_EQ(host_.Count("step"), 50 + 3);
    // The range has to be set before the first step, so it must be the very first event.
    EXPECT_EQ(host_.events.front(), "range 0 50");
}

TEST_F(BlockBootloaderTest, HoldEraseAndExecuteFramesAndPauses)
{
    SimulateTraced("volcdsp16");
    auto driver = Found<USBVOLCP16Driver>();
    driver->HoldInProgramming();
    EXPECT_EQ(bus_->Clock().NowMs(), 200);
    driver->EraseChip(0, 256, &host_);
    // The erase takes 510 ms: its own pause of 10 ms and 50 bar steps of 10 ms each.
    EXPECT_EQ(bus_->Clock().NowMs(), 200 + 510);
    driver->Execute(0);
    EXPECT_EQ(bus_->Clock().NowMs(), 200 + 510 + 10);

    const auto reports = Written();
    ASSERT_EQ(reports.size(), 3u);
    // Literal bytes instead of BlockFrame::Build(), so that an error in the frame builder can't
    // appear on both sides of the comparison.
    const std::vector<Bytes> frames = {{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04},
                                       {0x01, 0x02, 0x42, 0x20, 0x04},
                                       {0x01, 0x05, 0xA5, 0x50, 0x04}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(reports[i][0], 0);
        // Byte 0 of a report stands before the frame and is checked to be 0. The frame starts at
        // byte 1, and what follows its end isn't compared.
        EXPECT_EQ(Bytes(reports[i].begin() + 1, reports[i].begin() + 1 + frames[i].size()),
                  frames[i]);
    }
    EXPECT_TRUE(Board().Held());
    EXPECT_EQ(Board().Erased(), 1);
    EXPECT_EQ(Board().Started(), 1);
}

TEST_F(BlockBootloaderTest, KX210v9RefusesAFileWithoutItsSignatureAndSendsNothing)
{
    // Two ways to lack the signature: first a block at 0xFF00 with other content, then an image
    // with no data there.
    for (const bool withoutBlock : {false, true}) {
        SimulateTraced("kx210v9BL");
        // The host outlives the loop round, so the message box of the first round would otherwise
        // be counted in the second.
        host_.events.clear();
        auto image = withoutBlock ? MakeImage() : KX210v9Image(false);
        if (withoutBlock) {
            Fill(*image, 0x1000, 256);  // does not reach 0xFF00 at all
        }
        // There is no HoldInProgramming() here, because its frame would show up in Written(),
        // which must stay empty.
        auto driver = Found<USBKX210v9Bootloader>();
        ExpectFailure(34, "USBDSPEDriver::WriteChip",
                      [&] { driver->WriteChip(image.get(), 256, &host_); });
        // The box is the only event. No bar range was set, so the refusal comes before the erase.
        EXPECT_EQ(host_.events, std::vector<std::string>{"box File is not for the KX210v9"});
        EXPECT_TRUE(Written().empty());
        EXPECT_EQ(Board().Erased(), 0);
    }
}

TEST_F(BlockBootloaderTest, FailuresCarryTheMembersNames)
{
    for (const Member& member : Members()) {
        SCOPED_TRACE(member.simulate);
        // The board leaves the bus once the virtual clock has moved on. The driver must therefore
        // find it before the SleepMs() below.
        Simulate(std::string(member.simulate) + ",detach=1");
        auto driver = FoundMember(member);
        const std::string name = member.className;
        std::uint8_t buffer[2] = {0xAB, 0xCD};
        if (member.kind == 14) {
            // The robot's read takes one report and drops it.
            EXPECT_EQ(driver->ReadChip(2, 0, buffer, &host_, 3), 0);
            EXPECT_EQ(buffer[0], 0xAB);
        } else {
            ExpectFailure(16, name + "::ReadChip",
                          [&] { driver->ReadChip(2, 0, buffer, &host_, 3); });
        }
        auto empty = MakeImage();
        // An image without data fails with 18 while the board is still present. Kind 17 gives 18
        // here as well and not 34, so the check for data comes before the one for the signature.
        ExpectFailure(18, name + "::WriteChip",
                      [&] { driver->WriteChip(empty.get(), 256, &host_); });

        bus_->Clock().SleepMs(5);  // the board is gone now
        auto image = member.kind == 17 ? KX210v9Image(true) : MakeImage();
        Fill(*image, 0, 256);
        ExpectFailure(17, name + "::EraseChip", [&] { driver->EraseChip(0, 256, &host_); });
        // WriteChip erases first, so on a missing board its failure is the one of EraseChip. For
        // kind 17 the image has to be signed, or 34 would come first.
        ExpectFailure(17, name + "::EraseChip",
                      [&] { driver->WriteChip(image.get(), 256, &host_); });
        // Hold and execute stay quiet: the scheduler calls hold while it lists boards.
        EXPECT_NO_THROW(driver->HoldInProgramming());
        EXPECT_NO_THROW(driver->Execute(0));

        int chipId = 0;
        int family = 0;
        // The board is gone, and still both values are filled in: they are constants of the
        // drivers and not read from the chip.
        driver->CheckChipID(&chipId, &family);
        EXPECT_EQ(chipId, 6241);
        EXPECT_EQ(family, 33);
    }
}

TEST_F(BlockBootloaderTest, ABoardUnpluggedMidWriteEndsItWithFailure6)
{
    // Message 1 is the hold, 2 the erase, 3 the first extended address record, 4 the first
    // data record.
    Simulate("tikodsp16,fault=remove@6");
    auto image = MakeImage();
    Fill(*image, 0, 1024);
    auto driver = Found<USBDSPEDriver>();
    driver->HoldInProgramming();
    ExpectFailure(6, "USBDSPEDriver::WriteChip",
                  [&] { driver->WriteChip(image.get(), 256, &host_); });
    EXPECT_FALSE(driver->IsOpen());
    // Messages 4 and 5 carry bytes 0 to 15 and 16 to 31. Message 6 would have been the record for
    // 32 to 47, which therefore stays erased.
    EXPECT_EQ(FlashAt(0, 32), Phantom(0, 32));  // the records before the removal
    EXPECT_EQ(FlashAt(32, 16), Bytes(16, 0xFF));
}

TEST_F(BlockBootloaderTest, TheBoardDropsDamagedFramesAndRecordsWithoutAnswer)
{
    // A corrupted first data record (message 4, after the hold, the erase and the extended
    // address) never reaches the flash; the rest does.
    SimulateTraced("tikodsp16,fault=corrupt@4:10");
    auto image = MakeImage();
    Fill(*image, 0, 256);
    auto driver = Found<USBDSPEDriver>();
    driver->HoldInProgramming();
    // The write ends without a failure although a record was lost, because the board sends no
    // answer from which the driver could learn of it.
    driver->WriteChip(image.get(), 256, &host_);
    EXPECT_EQ(Board().DamagedFrames(), 1);
    EXPECT_EQ(FlashAt(0, 16), Bytes(16, 0xFF));
    EXPECT_EQ(FlashAt(16, 240), Phantom(16, 240));

    // A record with a good frame but a wrong checksum, sent by hand.
    HidConnection hid;
    ASSERT_TRUE(hid.Open(driver->Info().devicePath));
    Bytes bad = Record(HexRecord::kData, 0x0000, {0x00, 0x00});
    // The last byte of the payload is the record's checksum. The frame is built after the change,
    // so its own CRC matches and only the check of the record can reject it.
    bad.back() ^= 0x55;
    const Bytes frame = BlockFrame::Build(bad);
    ASSERT_TRUE(hid.WriteReports(frame.data(), static_cast<int>(frame.size())));
    // Had the record been accepted, its two zero bytes would have cleared the first two flash
    // bytes.
    EXPECT_EQ(FlashAt(0, 16), Bytes(16, 0xFF));
    for (const auto& transfer : Trace()) {
        EXPECT_TRUE(transfer.out || transfer.error);  // nothing ever came back
    }
    // Both refusals are in the trace.
    EXPECT_EQ(bus_->TakeRefusals(),
              (std::vector<std::string>{"tikodsp16 hid: frame with a wrong CRC or length",
                                        "tikodsp16 hid: record with a wrong length or checksum"}));
}

}  // namespace
