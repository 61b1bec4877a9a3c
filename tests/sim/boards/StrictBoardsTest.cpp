#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "TestFiles.h"
#include "USB/RecordingHost.h"
#include "USB/TilecoreTestSupport.h"
#include "USB/drivers/BlockBootloaderDriver.h"
#include "USB/drivers/USBARMDriver.h"
#include "USB/drivers/USBDSPICDriver.h"
#include "USB/drivers/USBKX330Driver.h"
#include "USB/drivers/USBTB5204Driver.h"
#include "USB/drivers/USBTB5206Driver.h"
#include "USB/drivers/USBDSPEDriver.h"
#include "USB/drivers/USBHID.h"
#include "USB/drivers/USBPICDriver.h"
#include "USB/drivers/USBProtoDriver.h"
#include "USB/drivers/USBTilecoreDriver.h"
#include "USB/framework/HidDevice.h"
#include "USB/framework/SerialDevice.h"
#include "USB/protocol/ArmBootloaderProtocol.h"
#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/DspicBootloaderProtocol.h"
#include "USB/protocol/HexRecord.h"
#include "USB/protocol/PicBootloaderProtocol.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"

// Each simulated board refuses bytes its real board would not take, and says so in its wire
// trace: a driver that sends them is caught. The wrong bytes go through the drivers' own
// transport code, from small mutated drivers below.
namespace {

using Bytes = std::vector<std::uint8_t>;

// The prototype-board driver with one wrong report of its own.
class ProtoDriverSendingRaw : public USBProtoDriver {
public:
    bool SendRaw(const Bytes& payload)
    {
        Open();
        return Connection().WriteReports(payload.data(), static_cast<int>(payload.size()));
    }
};

// The block-bootloader driver with one wrong message or report of its own.
class BlockDriverSendingRaw : public USBDSPEDriver {
public:
    bool SendMessage(const Bytes& payload)
    {
        Open();
        return SendPayload(payload);
    }
    bool SendReport(const Bytes& payload)
    {
        Open();
        return Connection().WriteReports(payload.data(), static_cast<int>(payload.size()));
    }
};

class StrictBoardsTest : public SimBusFixture {
protected:
    void Attach(const std::string& board) { Simulate(board, {true, "", dir.File("wire.jsonl")}); }

    // The refusals of the trace file, which must be the bus's own; both are then forgotten so
    // the fixture's rule does not fail the test that provoked them.
    std::vector<std::string> Refusals()
    {
        const auto traced = TraceRefusals(ReadWireTrace(dir.File("wire.jsonl")));
        EXPECT_EQ(traced, bus_->TakeRefusals());
        return traced;
    }

    void ExpectOneRefusal(const std::string& reason)
    {
        const auto refusals = Refusals();
        ASSERT_EQ(refusals.size(), 1u) << ::testing::PrintToString(refusals);
        EXPECT_NE(refusals[0].find(reason), std::string::npos) << refusals[0];
    }

    static Bytes ProgramReport(std::uint32_t address)
    {
        Bytes report(64, 0xFF);
        report[0] = USBProtoDriver::kProgram;
        for (int i = 0; i < 4; ++i) {
            report[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(address >> (8 * i));
        }
        report[5] = 32;
        return report;
    }

    TempDir dir;
    RecordingHost host;
};

TEST_F(StrictBoardsTest, ArmHidBoardRefusesBadLoadsHeadersAndClosingAddresses)
{
    struct Case {
        std::uint32_t command;
        std::uint32_t parameter;
        int nonZeroHeaderByte;  // one of payload bytes 8-15 set, or -1
        const char* reason;
    };
    const Case cases[] = {
        {USBHID::kLoad, 7, -1, "load parameter 7 is not 0, 12, 24, 36 or 48"},
        {USBHID::kLoad, 60, -1, "load parameter 60"},
        {USBHID::kLoad, 12, 11, "payload bytes 8-15 are not zero"},
        {USBHID::kClosePage, 0x2080, -1, "0x2080, which is not a page address"},
        {USBHID::kClosePage, 0x1000, -1, "protected bootloader"},
        {0x42, 0, -1, "unknown command 0x42"},
    };
    for (const Case& c : cases) {
        Attach("armhid");
        USBHID driver;
        ASSERT_TRUE(driver.FindDevice(0));
        ASSERT_TRUE(driver.Open());
        std::array<std::uint8_t, 64> payload{};
        for (int i = 0; i < 4; ++i) {
            payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.command >> (8 * i));
            payload[static_cast<std::size_t>(4 + i)] =
                static_cast<std::uint8_t>(c.parameter >> (8 * i));
        }
        if (c.nonZeroHeaderByte >= 0) {
            payload[static_cast<std::size_t>(c.nonZeroHeaderByte)] = 1;
        }
        // The board does not answer what it refuses.
        ExpectFailure(54, "USBHID::ReceiveCommand",
                      [&] { driver.SendBytes(payload.data(), true); });
        ExpectOneRefusal(c.reason);
    }
}

TEST_F(StrictBoardsTest, ProtoBoardRefusesBadPaddingAddressesAndOrder)
{
    const struct {
        bool erase;
        std::uint32_t address;
        int paddingByte;  // a padding byte set to 0, or -1
        const char* reason;
    } cases[] = {
        {true, 0x1000, 10, "padding bytes 7-32 are not 0xFF"},
        {true, 0x1020, -1, "program report for 0x1020, expected 0x1000"},
        {true, 0x0800, -1, "outside the program memory"},
        {true, 0x4000, -1, "outside the program memory"},
        {false, 0x1000, -1, "program report before an erase"},
    };
    for (const auto& c : cases) {
        Attach("stproto");
        ProtoDriverSendingRaw driver;
        ASSERT_TRUE(driver.FindDevice(0));
        if (c.erase) {
            driver.EraseChip(0, 256, &host);
        }
        Bytes report = ProgramReport(c.address);
        if (c.paddingByte >= 0) {
            report[static_cast<std::size_t>(c.paddingByte - 1)] = 0;
        }
        EXPECT_TRUE(driver.SendRaw(report));  // nothing comes back: only the trace tells
        ExpectOneRefusal(c.reason);
    }
}

TEST_F(StrictBoardsTest, BlockBootloaderRefusesRecordsOutOfOrderAndPhantomBytes)
{
    Bytes data(16, 0x00);
    Bytes phantom = data;
    phantom[3] = 0x55;
    Bytes address;
    HexRecord::AppendExtendedAddress(address, 0);
    const auto record = [](const Bytes& bytes) {
        Bytes message{BlockBootloaderDriver::kRecord};
        HexRecord::Append(message, HexRecord::kData, 0x0100, bytes);
        return message;
    };
    Bytes addressMessage{BlockBootloaderDriver::kRecord};
    addressMessage.insert(addressMessage.end(), address.begin(), address.end());

    const struct {
        bool holdAndErase;
        bool extendedAddress;
        Bytes message;
        const char* reason;
    } cases[] = {
        {false, false, record(data), "record before the board was held and erased"},
        {true, false, record(data), "data record before any extended address record"},
        {true, true, record(phantom), "phantom byte at 0x103 is 0x55, not 0"},
    };
    for (const auto& c : cases) {
        Attach("tikodsp16");
        BlockDriverSendingRaw driver;
        ASSERT_TRUE(driver.FindDevice(0));
        if (c.holdAndErase) {
            driver.HoldInProgramming();
            driver.EraseChip(0, 256, &host);
        }
        if (c.extendedAddress) {
            EXPECT_TRUE(driver.SendMessage(addressMessage));
        }
        EXPECT_TRUE(driver.SendMessage(c.message));
        ExpectOneRefusal(c.reason);
    }

    // An escape byte before the frame's start byte.
    Attach("tikodsp16");
    BlockDriverSendingRaw driver;
    ASSERT_TRUE(driver.FindDevice(0));
    EXPECT_TRUE(driver.SendReport({0x10, 0x01, 0x05, 0xA5, 0x50, 0x04}));
    ExpectOneRefusal("escape byte before the frame's start");
}

TEST_F(StrictBoardsTest, PicBoardRefusesPacketsOfUndefinedLengths)
{
    using namespace PicBootloader;
    const struct {
        Bytes packet;
        const char* reason;
    } cases[] = {
        {{EraseFlash, 0x02, 0x00, 0x08, 0x00}, "erase of 2 pieces, expected 1"},
        {{WriteFlash, 0x08, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8},
         "command 0x2 in a packet of 13 bytes, expected 21"},
        {[] {
             Bytes p(21, 0);
             p[0] = WriteFlash;
             p[1] = 8;
             return p;
         }(),
         "write of 8 bytes, expected the row size 16"},
        {{ReadFlash, 60, 0x00, 0x08, 0x00}, "read of 60 bytes, expected 1..59"},
        {{ReadVersion, 0x02, 0x00}, "command 0x0 in a packet of 3 bytes, expected 2"},
        {{0x09, 0x01}, "unknown command 0x9"},
    };
    for (const auto& c : cases) {
        Attach("tiko40");
        USBPICDriver driver;
        ASSERT_TRUE(driver.FindDevice(0));
        ASSERT_TRUE(driver.Open());
        std::uint8_t reply[64];
        int length = 1;
        // Nothing comes back for a refused packet.
        EXPECT_EQ(driver.SendReceive(c.packet.data(), static_cast<int>(c.packet.size()), reply,
                                     &length, 100, 100),
                  USBPICDriver::kTransferFailed);
        ExpectOneRefusal(c.reason);
    }
}

TEST_F(StrictBoardsTest, DspicBoardsRefuseAnEraseOfAnotherSizeAndPaddingThatIsNotZero)
{
    // The 33EP256MU806's erase: address 0, bits 8-15 of its program size 0x15600, NVMCON 0x4003
    // and the erase unit 1024.
    const Bytes erase = {0x03, 0, 0, 0, 0x56, 0x40, 0x03, 0x04, 0x00};
    const auto padded = [](Bytes packet, std::size_t at, std::uint8_t value) {
        packet.resize(64, 0);
        packet[at] = value;
        return packet;
    };
    Bytes otherSize = erase;
    otherSize[4] = 0x55;
    const struct {
        const char* board;
        Bytes packet;
        const char* reason;  // empty: taken
    } cases[] = {
        {"dspic", erase, ""},
        {"dspic", otherSize, "erase packet size byte 0x000055 is not this chip's 0x000056"},
        {"kx330", padded(erase, 63, 0), ""},
        {"kx330", padded(otherSize, 63, 0), "erase packet size byte"},
        // A WinUSB transfer is the packet and zeros: any other byte after it is refused.
        {"kx330", padded(erase, 9, 0x78), "malformed erase packet"},
        {"tb5204", padded({DspicBootloader::Run}, 63, 0x01), "run packet"},
        {"tb5206", padded({DspicBootloader::ResetAndIdentify, 0, 0, 0, 0x01}, 5, 0x6A),
         "malformed reset packet"},
    };
    for (const auto& c : cases) {
        Attach(c.board);
        const std::string board = c.board;
        std::unique_ptr<USBDSPICDriver> driver =
            board == "dspic"    ? std::make_unique<USBDSPICDriver>()
            : board == "kx330"  ? std::make_unique<USBKX330Driver>()
            : board == "tb5204" ? std::unique_ptr<USBDSPICDriver>(std::make_unique<USBTB5204Driver>())
                                : std::unique_ptr<USBDSPICDriver>(std::make_unique<USBTB5206Driver>());
        ASSERT_TRUE(driver->FindDevice(0)) << c.board;
        ASSERT_TRUE(driver->Open());
        driver->SendPacket(c.packet.data(), static_cast<int>(c.packet.size()), 1000);
        if (*c.reason) {
            ExpectOneRefusal(c.reason);
        } else {
            EXPECT_EQ(Refusals(), std::vector<std::string>{}) << c.board;
        }
    }
}

TEST_F(StrictBoardsTest, ArmPipeBoardRefusesUnknownLettersAndLeavesItsBootloaderAfterX)
{
    Attach("armboot");
    USBARMDriver driver;
    ASSERT_TRUE(driver.FindDevice(0));
    ASSERT_TRUE(driver.Open());
    ExpectFailure(6, "USBARMDriver::SendCommand", [&] { driver.SendCommand('q'); });
    ExpectOneRefusal("unknown command letter 0x71");

    // After 'x' the board answers once, then it is the application: off the bus for good ...
    driver.SendCommand(ArmBootloader::RunProgram);
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(USBARMDriver().FindDevice(0));
    bus_->Clock().SleepMs(60000);
    EXPECT_FALSE(USBARMDriver().FindDevice(0));

    // ... or back after reappear=MS as a device that is no bootloader.
    Attach("armboot,reappear=500");
    USBARMDriver again;
    ASSERT_TRUE(again.FindDevice(0));
    EXPECT_EQ(again.Execute(0), 1);
    bus_->Clock().SleepMs(600);
    EXPECT_FALSE(USBARMDriver().FindDevice(0));
    const auto hid = bus_->EnumerateInterfaces(InterfaceClass::Hid);
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_NE(hid[0].hardwareId.find("PID_0101"), std::string::npos) << hid[0].hardwareId;
}

TEST_F(StrictBoardsTest, HidReplyWaitingOnAClosedHandleIsLost)
{
    Attach("armhid");
    USBHID driver;
    ASSERT_TRUE(driver.FindDevice(0));
    ASSERT_TRUE(driver.Open());
    std::array<std::uint8_t, 64> hold{};
    hold[0] = static_cast<std::uint8_t>(USBHID::kHold);
    driver.SendBytes(hold.data(), false);  // the acknowledgement waits unread ...
    driver.Close();                        // ... and goes with the handle
    ASSERT_TRUE(driver.Open());
    std::array<std::uint8_t, 64> reply{};
    ExpectFailure(54, "USBHID::ReceiveCommand", [&] { driver.ReceiveCommand(reply.data()); });
}

// The HID boards use no report ids: a report whose byte 0 is not 0 would reach the board shifted
// by a byte, so each HID board refuses it, however good its payload.
TEST_F(StrictBoardsTest, HidBoardsRefuseAReportWithAnotherReportId)
{
    Bytes armHold(64, 0);
    armHold[0] = static_cast<std::uint8_t>(USBHID::kHold);
    Bytes protoHold(64, 0);
    protoHold[0] = USBProtoDriver::kHoldProgram;
    Bytes blockHold = BlockFrame::Build(Bytes{BlockBootloaderDriver::kHold});
    blockHold.resize(64, 0xFF);
    const struct {
        const char* board;
        Bytes payload;
    } cases[] = {{"armhid", armHold}, {"stproto", protoHold}, {"tikodsp16", blockHold}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        Attach(c.board);
        const auto found = bus_->EnumerateInterfaces(InterfaceClass::Hid);
        ASSERT_EQ(found.size(), 1u);
        auto opened = bus_->OpenHid(found[0].devicePath);
        ASSERT_TRUE(opened);
        Bytes report{1};
        report.insert(report.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(opened.handle->WriteReport(report.data(), report.size(), 100),
                  TransferStatus::Ok);
        std::array<std::uint8_t, HidDevice::kReportSize> reply{};
        EXPECT_EQ(opened.handle->ReadReport(reply.data(), reply.size(), 100).status,
                  TransferStatus::Timeout);  // nothing is acknowledged
        ExpectOneRefusal("report id 1");
    }
}

// The debugging dialog's single commands reach the controller through the driver's serial code;
// out of order they are refused.
TEST_F(StrictBoardsTest, TilecoresControllerRefusesCommandsOutOfOrder)
{
    ProfileFolder profile;
    profile.Write("[Debug]\nData=@ByteArray(\\x1\\x2)\n");
    const struct {
        std::vector<int> commands;  // the last one is refused
        const char* reason;
    } cases[] = {
        {{USBTilecoreDriver::DebugData}, "serial: command 'V' before init"},
        {{USBTilecoreDriver::DebugInit, USBTilecoreDriver::DebugData,
          USBTilecoreDriver::DebugAddress},
         "serial: row at 0x1D000000 after 1 data commands, not 32"},
    };
    for (const auto& c : cases) {
        Attach("tilecores");
        USBTilecoreDriver driver;
        ASSERT_TRUE(driver.FindDevice(0));
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(driver.SendDebugCommand(c.commands[i], &host), i + 1 < c.commands.size())
                << c.reason;
        }
        ExpectOneRefusal(c.reason);
    }
}

TEST_F(StrictBoardsTest, TilecoresControllerHearsOnly9600Baud8N1WithDtrOn)
{
    SerialSettings fast;
    fast.baudRate = 19200;
    SerialSettings evenParity;
    evenParity.parity = SerialSettings::Parity::Even;
    SerialSettings dtrOff;
    dtrOff.dtr = false;
    const struct {
        std::optional<SerialSettings> line;  // nothing: the line is never set up
        const char* reason;                  // empty: the controller answers
    } cases[] = {
        {SerialSettings{}, ""},
        {fast, "serial: bytes at 19200 baud 8N1; the controller listens at 9600 baud 8N1"},
        {evenParity, "serial: bytes at 9600 baud 8E1; the controller listens at 9600 baud 8N1"},
        {dtrOff, "serial: bytes with DTR off; the controller listens only while DTR is on"},
        {std::nullopt, "serial: bytes on a line that was never set up"},
    };
    const std::uint8_t init[] = {':', 'X', ';', '\n'};
    for (const auto& c : cases) {
        Attach("tilecores");
        const auto ports = bus_->EnumerateInterfaces(InterfaceClass::ComPort);
        ASSERT_EQ(ports.size(), 1u);
        auto port = bus_->OpenSerial(ports[0].portName);
        ASSERT_TRUE(port);
        if (c.line) {
            ASSERT_EQ(port.handle->Configure(*c.line), SerialConfigStatus::Ok);
        }
        ASSERT_TRUE(port.handle->Write(init, sizeof init, 100).ok());
        std::array<std::uint8_t, 8> answer{};
        const auto read = port.handle->Read(answer.data(), answer.size(), 100);
        if (*c.reason == '\0') {
            EXPECT_EQ(read.transferred, 5u) << "the controller acknowledges init";
            EXPECT_TRUE(Refusals().empty());
        } else {
            EXPECT_EQ(read.transferred, 0u) << c.reason;
            ExpectOneRefusal(c.reason);
        }
    }
}

// A command reaches the controller once the line has carried its last byte, ten bits a byte at
// 9600 baud, and its acknowledgement takes its own five bytes' time back: a driver that reads
// too early finds nothing.
TEST_F(StrictBoardsTest, TilecoresLineTakesTenBitsAByteEachWay)
{
    Attach("tilecores");
    const auto ports = bus_->EnumerateInterfaces(InterfaceClass::ComPort);
    ASSERT_EQ(ports.size(), 1u);
    auto port = bus_->OpenSerial(ports[0].portName);
    ASSERT_TRUE(port);
    ASSERT_EQ(port.handle->Configure(SerialSettings{}), SerialConfigStatus::Ok);
    Bytes data = {':', 'V'};
    data.resize(66, 0x5A);
    data.insert(data.end(), {';', '\n'});
    const struct {
        Bytes command;
        std::int64_t answeredAfterMs;  // the line time of command and answer, rounded up
    } cases[] = {
        {{':', 'X', ';', '\n'}, 10},  // 9 bytes: 9.4 ms
        {data, 77},                   // 73 bytes: 76.0 ms
    };
    for (const auto& c : cases) {
        const std::int64_t sent = bus_->Clock().NowMs();
        ASSERT_TRUE(port.handle->Write(c.command.data(), c.command.size(), 100).ok());
        bus_->Clock().SleepMs(static_cast<int>(c.answeredAfterMs - 1));
        EXPECT_EQ(port.handle->BytesAvailable(), 0) << c.command[1];
        std::array<std::uint8_t, 8> answer{};
        EXPECT_EQ(port.handle->Read(answer.data(), answer.size(), 100).transferred, 5u);
        EXPECT_EQ(bus_->Clock().NowMs() - sent, c.answeredAfterMs) << c.command[1];
    }
    EXPECT_TRUE(Refusals().empty());
}

}  // namespace
