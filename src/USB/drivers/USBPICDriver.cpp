/*
 * Drives a USB bootloader that answers one command packet with one reply, to erase, write, read
 * and compare a PIC18 chip's memory. FindDevice picks the board and stores its kind, which Open
 * needs to choose the pipe pair. The chip-level operations open the pipes themselves, work through
 * the area methods and close at the end; the area methods expect open pipes. All traffic passes
 * through SendReceive: writes and erases reach it by SendWriteCommand, reads by ReadPacket, and
 * WriteRow joins the two to check every row. SendReceive leaves its failure text in
 * transferDetail_, which the callers put into the failure they raise.
 */
#include "USB/drivers/USBPICDriver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "CommandLineSwitches.h"
#include "Files/HexText.h"
#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DataRanges.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/InterfaceSearch.h"
#include "USB/framework/ReadBackCheck.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/protocol/PicBootloaderProtocol.h"
#include "USB/transport/MPUSB.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

using namespace PicBootloader;

constexpr const char* kPipeName = "\\MCHP_EP1";
// Waited after both pipes are asked for, whether or not they opened.
constexpr int kOpenSettleMs = 50;
// Follows each row written to program memory and each packet read from it; EEPROM and
// configuration transfers run without it.
constexpr int kRowPauseMs = 10;
constexpr int kFinalPauseMs = 100;
constexpr int kPic18Family = 18;
constexpr const char* kDefaultChipTable = "CustomChipConfigData.csv";

// Send / receive time-outs in milliseconds.
constexpr int kVersionSendMs = 1000, kVersionReceiveMs = 1000;
constexpr int kReadFlashSendMs = 1000, kReadFlashReceiveMs = 3000;
constexpr int kReadSendMs = 1000, kReadReceiveMs = 1000;  // EEPROM and configuration
// Used by WriteRow for the read that follows each row, in place of the times of the plain read
// methods.
constexpr int kReadBackSendMs = 500, kReadBackReceiveMs = 1000;
constexpr int kWriteSendMs = 500, kWriteReceiveMs = 5000;
constexpr int kEraseSendMs = 1000, kEraseReceiveMs = 5000;
constexpr int kRunSendMs = 1000, kRunReceiveMs = 1000;

// Program memory sizes told by the device id bytes of the USB family.
constexpr std::uint8_t kUsbFamilyId = 0x12;
// These sizes count from address 0 and so include the boot block; EraseChip subtracts 0x800 to get
// the part it may erase.
constexpr std::uint32_t kSmallFlash = 0x6000;  // 2455, 4455
constexpr std::uint32_t kLargeFlash = 0x8000;  // 2550, 4550
// What WriteChip erases: the application area of the largest chip.
constexpr int kWriteEraseCount = 0x8000 - 0x800;

// Tells the memory areas apart by address bits 16 to 23: 0x300005 gives 0x30 (configuration),
// 0xF00010 gives 0xF0 (EEPROM), and 0x7800 gives 0, which is program memory.
constexpr std::uint8_t UpperByte(std::uint32_t address)
{
    return static_cast<std::uint8_t>(address >> 16);
}
constexpr std::uint8_t kConfigBlockUpper = 0x30;
constexpr std::uint8_t kEepromBlockUpper = 0xF0;
// Program memory lies below the ID locations (0x200000); nothing from there up is written as
// program memory.
constexpr std::uint32_t kProgramMemoryEnd = 0x200000;
// The configuration block is written as 16 rows from its start.
constexpr int kConfigBlockLength = 256;

// With a host, the wait goes through it so that its window can go on handling events; without one,
// the bus clock simply sleeps.
void Pause(DeviceHost* host, int milliseconds)
{
    if (host) {
        host->PumpWait(milliseconds);
    } else {
        CurrentDeviceBus().Clock().SleepMs(milliseconds);
    }
}

// A block that the bootloader has no command for (the ID locations, the device id) is not
// written; the data it holds is listed, so nothing is lost unnoticed.
void WarnNotWritten(const UserProgram& image, const ProgramBlock& block)
{
    // Adds one warning for each range of data in the block, so a block without data passes
    // silently.
    for (const DataRange& range : DataRanges(image, block.start, block.end())) {
        AddWarning(20, "Data at " + range.Text() +
                           " not written: the bootloader writes only program memory, "
                           "configuration and EEPROM");
    }
}

// The 16 bytes of one row of a block; 0xFF past the block's end.
std::array<std::uint8_t, kRowSize> RowOf(const ProgramBlock& block, int offset)
{
    std::array<std::uint8_t, kRowSize> row;
    row.fill(0xFF);
    // For a block of 20 bytes, offset 16 leaves 4 bytes to copy and 12 stay 0xFF. The lower bound
    // matters because WriteEEDATA and WriteCONFIG step through a fixed length: past the end of a
    // shorter block the difference is negative and would turn into a huge size in memcpy.
    const int available = std::clamp(block.length - offset, 0, kRowSize);
    std::memcpy(row.data(), block.data() + offset, static_cast<std::size_t>(available));
    return row;
}

}  // namespace

USBPICDriver::~USBPICDriver()
{
    Close();
}

std::unique_ptr<USBDevice> USBPICDriver::CreateInstance() const
{
    return std::make_unique<USBPICDriver>();
}

void USBPICDriver::GetOptionalAreas(bool* hasEeprom, bool* hasConfig)
{
    *hasEeprom = true;
    *hasConfig = true;
}

bool USBPICDriver::Open()
{
    // The kind comes from FindDevice. Without a known one there is no id text to open the pipes
    // with, so OpenOrFail raises 17.
    const Board* board = BoardOfKind(Info().kind);
    if (!board) {
        return false;
    }
    // Drops handles left from an earlier session, for instance one that a failure ended before its
    // own Close.
    Close();
    // The same pipe name is opened twice; the last argument selects the direction, 0 for the write
    // pipe and 1 for the read pipe.
    writePipe_ = MPUSBOpen(Info().devicePath, board->idText, kPipeName, 0);
    readPipe_ = MPUSBOpen(Info().devicePath, board->idText, kPipeName, 1);
    CurrentDeviceBus().Clock().SleepMs(kOpenSettleMs);
    return writePipe_.IsValid() && readPipe_.IsValid();
}

bool USBPICDriver::IsOpen()
{
    // Both directions are needed for an exchange, so a half-open pair counts as closed.
    return writePipe_.IsValid() && readPipe_.IsValid();
}

void USBPICDriver::Close()
{
    // Also runs when the pipes are already closed: Open calls it first, and the destructor calls
    // it after an operation that has closed them itself.
    MPUSBClose(writePipe_);
    MPUSBClose(readPipe_);
}

// Raises 17 instead of returning false, so the code after it can count on open pipes and a known
// board kind.
void USBPICDriver::OpenOrFail(const char* function)
{
    if (!Open()) {
        CORVANE_FAIL(17, function);
    }
}

bool USBPICDriver::FindDevice(int index)
{
    // The board whose product id this interface has, or nullptr.
    const auto boardOf = [](const DeviceInfo& d) -> const Board* {
        // The product id alone decides which board it is; an interface whose id is not in kBoards
        // gives nullptr and is filtered out below.
        const auto product = HardwareIdProduct(d.hardwareId);
        for (const Board& board : kBoards) {
            if (product == board.productId) {
                return &board;
            }
        }
        return nullptr;
    };
    // The index counts only interfaces that belong to a known board, so index 1 is the second such
    // board whatever else is attached.
    const auto device =
        NthMatchingInterface(InterfaceClass::MchpPipe, index,
                             [&](const DeviceInfo& d) { return boardOf(d) != nullptr; });
    // Info() keeps its former contents when nothing matches.
    if (!device) {
        return false;
    }
    TakeInterface(Info(), *device);
    // The lookup cannot give nullptr here, because the filter above accepted this same interface.
    // The kind stored now decides how Open, CheckFits and VerifyChip treat the board.
    Info().kind = boardOf(*device)->kind;
    Info().chipId = boardOf(*device)->chipId;
    return true;
}

int USBPICDriver::SendReceive(const std::uint8_t* packet, int packetLength, std::uint8_t* reply,
                              int* replyLength, int sendTimeoutMs, int receiveTimeoutMs)
{
    // The length is both input and output. It is saved and then zeroed, so each failure path
    // reports 0 bytes received.
    const int asked = *replyLength;
    *replyLength = 0;
    transferDetail_.clear();
    if (!IsOpen()) {
        transferDetail_ = "the pipes are not open";
        return kTransferFailed;
    }
    // Copies the text before a possible Close. When the device is gone the pipes are closed, so
    // the next exchange stops at the IsOpen check instead of trying dead handles.
    auto failed = [this](const PipeHandle& pipe) {
        transferDetail_ = pipe.LastTransferDetail();
        if (pipe.LastTransferStatus() == TransferStatus::Gone) {
            Close();
        }
        return kTransferFailed;
    };
    if (!MPUSBWrite(writePipe_, packet, packetLength, nullptr, sendTimeoutMs)) {
        return failed(writePipe_);
    }
    // Execute relies on this: it asks for 0 bytes, so a successful send is already the full result
    // and no read is started.
    if (asked <= 0) {
        return kReplyFull;
    }
    int received = 0;
    if (!MPUSBRead(readPipe_, reply, asked, &received, receiveTimeoutMs)) {
        return failed(readPipe_);
    }
    *replyLength = received;
    // Kept after a successful read too, because callers turn a short reply into failure 6 and need
    // a text for it.
    transferDetail_ = readPipe_.LastTransferDetail();
    return received == asked ? kReplyFull : kReplyShort;
}

void USBPICDriver::HoldInProgramming()
{
    // One version request proves that the bootloader answers; the reply must have its full length,
    // but its contents are not looked at. The pipes are closed again, and the next operation opens
    // its own.
    OpenOrFail("USBPICDriver::HoldInProgramming");
    const std::uint8_t packet[] = {ReadVersion, 0x02};
    std::uint8_t reply[kVersionReplySize];
    int length = kVersionReplySize;
    if (SendReceive(packet, sizeof packet, reply, &length, kVersionSendMs, kVersionReceiveMs) !=
        kReplyFull) {
        CORVANE_FAIL_DETAIL(6, "USBPICDriver::HoldInProgramming", transferDetail_);
    }
    Close();
}

int USBPICDriver::ReportBoardVersion(std::string*)
{
    // Sends nothing and leaves the text as the caller passed it.
    return 0;
}

int USBPICDriver::Execute(int)
{
    OpenOrFail("USBPICDriver::Execute");
    const std::uint8_t packet[] = {RunApplication};
    // No reply is asked for, so the receive time-out is not used and only a failed send raises 6.
    int length = 0;
    const int result =
        SendReceive(packet, sizeof packet, nullptr, &length, kRunSendMs, kRunReceiveMs);
    if (result != kReplyFull && result != kReplyShort) {
        CORVANE_FAIL_DETAIL(6, "USBPICDriver::Execute", transferDetail_);
    }
    Close();
    return 1;
}

void USBPICDriver::SendWriteCommand(const std::uint8_t* packet, int packetLength, int sendTimeoutMs,
                                    int receiveTimeoutMs, const char* function)
{
    // One byte is enough, since a write or erase is answered with the command alone. If nothing
    // comes, the result is short and raises 6 before the byte is compared.
    std::uint8_t reply[1];
    int length = 1;
    if (SendReceive(packet, packetLength, reply, &length, sendTimeoutMs, receiveTimeoutMs) !=
        kReplyFull) {
        CORVANE_FAIL_DETAIL(6, function, transferDetail_);
    }
    // A board that answers with anything but the command's echo has not done it.
    if (reply[0] != packet[0]) {
        CORVANE_FAIL_DETAIL(
            6, function,
            "reply " + HexText::Number(reply[0]) + " to command " + HexText::Number(packet[0]));
    }
}

void USBPICDriver::ReadPacket(std::uint8_t command, std::uint32_t address, int count,
                              std::uint8_t* out, int sendTimeoutMs, int receiveTimeoutMs,
                              const char* function)
{
    std::array<std::uint8_t, kHeaderSize> packet;
    PutHeader(packet, command, static_cast<std::uint8_t>(count), address);
    std::array<std::uint8_t, kMaxPacket> reply{};
    // The reply repeats the header before the data, so the count must leave room for both in
    // kMaxPacket; that is where the limit of 59 data bytes comes from.
    int length = kHeaderSize + count;
    const int result = SendReceive(packet.data(), kHeaderSize, reply.data(), &length, sendTimeoutMs,
                                   receiveTimeoutMs);
    if (result != kReplyFull && result != kReplyShort) {
        CORVANE_FAIL_DETAIL(6, function, transferDetail_);
    }
    // The echo is checked before the length, so it decides which failure is seen. For a read of 16
    // bytes, a single byte back raises 20, while a correct echo with only part of the data raises
    // 6 below. The test for 2 bytes comes first so that only received bytes are compared.
    if (length < 2 || reply[0] != packet[0] || reply[1] != packet[1]) {
        CORVANE_FAIL_DETAIL(20, function,
                            "reply to the read of " + HexText::Number(address) +
                                " does not echo its command and length");
    }
    // A reply without all the data asked for would leave holes in what is read back.
    if (result != kReplyFull) {
        CORVANE_FAIL_DETAIL(6, function, transferDetail_);
    }
    // Reached only with a complete reply, so the caller's buffer is not touched by a failed read.
    std::memcpy(out, reply.data() + kHeaderSize, static_cast<std::size_t>(count));
}

void USBPICDriver::EraseFLASH(int count, DeviceHost* host)
{
    // Works in whole pieces, so a count that is not a multiple of kEraseSize is rounded up. For
    // 0x7800 bytes in 64-byte pieces this sends 480 packets, the last one for 0x7FC0. A count of 0
    // sends nothing.
    for (int offset = 0; offset < count; offset += kEraseSize) {
        std::array<std::uint8_t, kHeaderSize> packet;
        PutHeader(packet, EraseFlash, 0x01, kApplicationStart + static_cast<std::uint32_t>(offset));
        SendWriteCommand(packet.data(), kHeaderSize, kEraseSendMs, kEraseReceiveMs,
                         "USBPICDriver::EraseFLASH");
        // Hundreds of packets: the window handles its events between them.
        Pause(host, 0);
    }
}

void USBPICDriver::WriteRow(std::uint8_t writeCommand, std::uint8_t readCommand,
                            std::uint32_t address, const std::uint8_t* row,
                            std::uint32_t comparedFrom, std::uint32_t comparedTo,
                            const char* function)
{
    std::array<std::uint8_t, kHeaderSize + kRowSize> packet;
    PutHeader(packet, writeCommand, kRowSize, address);
    std::memcpy(packet.data() + kHeaderSize, row, kRowSize);
    // The echo shows only that the command was taken; the read below shows what the chip now
    // holds.
    SendWriteCommand(packet.data(), static_cast<int>(packet.size()), kWriteSendMs, kWriteReceiveMs,
                     function);

    std::array<std::uint8_t, kRowSize> readBack;
    ReadPacket(readCommand, address, kRowSize, readBack.data(), kReadBackSendMs, kReadBackReceiveMs,
               function);
    for (int i = 0; i < kRowSize; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        // Bytes outside the window may differ, but the row must still be read without a transfer
        // failure. For the configuration row at kConfigStart, bytes 0 to 13 are compared and bytes
        // 14 and 15 are not; the rows after it are not compared at all.
        if (at >= comparedFrom && at < comparedTo && readBack[i] != row[i]) {
            CORVANE_FAIL(20, function);
        }
    }
}

void USBPICDriver::WriteFLASH(UserProgram* program, DeviceHost* host)
{
    // The pipes must already be open and the area erased; WriteChip sees to both before calling.
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBPICDriver::WriteFLASH");
    }
    const int blocks = static_cast<int>(program->Blocks().size());
    if (host) {
        // Allows 16 steps for each block, which is the number of rows in 256 bytes: 3 blocks give
        // a range of 48. Skipped blocks are counted although they make no steps, so the position
        // is set near the end after the loop.
        host->Progress().SetRange(0, kRowSize * blocks);
    }
    for (const auto& block : program->Blocks()) {
        const std::uint8_t upper = UpperByte(block->start);
        if (upper == kConfigBlockUpper || upper == kEepromBlockUpper) {
            continue;  // WriteChip writes them
        }
        if (block->start >= kProgramMemoryEnd) {
            WarnNotWritten(*program, *block);
            continue;
        }
        for (int offset = 0; offset < block->length; offset += kRowSize) {
            // The last row of a block is filled up with 0xFF, the erased state, and sent whole.
            const auto row = RowOf(*block, offset);
            WriteRow(WriteFlash, ReadFlash, block->start + static_cast<std::uint32_t>(offset),
                     row.data(), 0, UINT32_MAX, "USBPICDriver::WriteFLASH");
            // The host is called only between rows, after the current one has been written and
            // compared.
            if (host) {
                host->Progress().Step();
                host->CancelPoint();
            }
            Pause(host, kRowPauseMs);
        }
    }
    if (host) {
        host->Progress().SetPos(kRowSize * blocks - 1);
    }
    Pause(host, kFinalPauseMs);
}

void USBPICDriver::WriteEEDATA(const ProgramBlock& block)
{
    // Covers the whole EEPROM whatever the block's length, so cells past the end of a shorter
    // block are overwritten with 0xFF.
    for (int offset = 0; offset < kEepromSize; offset += kRowSize) {
        const auto row = RowOf(block, offset);
        WriteRow(WriteEeprom, ReadEeprom, block.start + static_cast<std::uint32_t>(offset),
                 row.data(), 0, UINT32_MAX, "USBPICDriver::WriteEEDATA");
    }
}

void USBPICDriver::WriteCONFIG(const ProgramBlock& block)
{
    // Only the configuration bytes are compared: the chip holds nothing past them.
    for (int offset = 0; offset < kConfigBlockLength; offset += kRowSize) {
        // Rows past the end of a shorter block go out as 0xFF, since all 256 bytes are sent every
        // time.
        const auto row = RowOf(block, offset);
        WriteRow(WriteConfig, ReadConfig, block.start + static_cast<std::uint32_t>(offset),
                 row.data(), kConfigStart, kConfigStart + kConfigSize, "USBPICDriver::WriteCONFIG");
    }
}

int USBPICDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    OpenOrFail("USBPICDriver::WriteChip");
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBPICDriver::WriteChip");
    }
    // The switch lives in the host, so without a host the configuration is never written.
    const bool writeConfig = host && host->switches().writeConfig;
    const ProgramBlock* configBlock = nullptr;
    const ProgramBlock* eepromBlock = nullptr;
    // Only one block of each kind is kept; if several share an upper byte, the last one is used.
    for (const auto& block : program->Blocks()) {
        const std::uint8_t upper = UpperByte(block->start);
        if (upper == kConfigBlockUpper && writeConfig) {
            configBlock = block.get();
        } else if (upper == kEepromBlockUpper) {
            eepromBlock = block.get();
        }
    }
    // Must stay ahead of EraseFLASH: a refusal here leaves the old program on the chip.
    CheckFits(*program, writeConfig);
    // Program memory goes in whole rows; the configuration and EEPROM blocks whole.
    std::uint64_t sending = 0;
    // Tells the blocks that will be written from those that will only be reported. Configuration
    // and EEPROM blocks count only if they are the ones picked above, so a configuration block
    // counts as not sent while the switch is off.
    const auto sent = [&](const ProgramBlock& block) {
        const std::uint8_t upper = UpperByte(block.start);
        return &block == configBlock || &block == eepromBlock ||
               (upper != kConfigBlockUpper && upper != kEepromBlockUpper &&
                block.start < kProgramMemoryEnd);
    };
    for (const auto& block : program->Blocks()) {
        if (block.get() == configBlock) {
            sending += kConfigBlockLength;
        } else if (block.get() == eepromBlock) {
            sending += kEepromSize;
        } else if (sent(*block)) {
            // Rounds up to whole rows, as WriteFLASH sends them: a block of 20 bytes gives (20 +
            // 15) / 16 = 2 rows, or 32 bytes.
            sending += static_cast<std::uint64_t>((block->length + kRowSize - 1) / kRowSize) * kRowSize;
        }
    }
    // Receives the byte total and the data that will be left out while the chip is still
    // unchanged; the erase comes next.
    PlanWrite("USBPICDriver::WriteChip", sending,
              DataRanges(*program, [&](const ProgramBlock& block) { return !sent(block); }),
              "the bootloader writes program memory, the EEPROM, and the configuration with "
              "-config");
    // Program memory must be erased before WriteFLASH fills it. The configuration and EEPROM
    // follow only once every program row has compared equal, as a difference raises a failure on
    // the way.
    EraseFLASH(kWriteEraseCount, host);
    WriteFLASH(program, host);
    if (configBlock) {
        WriteCONFIG(*configBlock);
    }
    if (eepromBlock) {
        WriteEEDATA(*eepromBlock);
    }
    Close();
    return 1;
}

// Needs a known board kind, because the board entry is used without a check; WriteChip ensures
// this by opening first.
void USBPICDriver::CheckFits(const UserProgram& program, bool writeConfig) const
{
    // Program memory the bootloader cannot write: its own boot block and what lies past the
    // chip's flash. Nothing is erased when the image holds data there.
    FlashRange(kApplicationStart, BoardOfKind(Info().kind)->flashSize,
               "the bootloader writes program memory")
        .RequireInside(program, 18, "USBPICDriver::WriteChip", kProgramMemoryEnd);
    if (!writeConfig) {
        // Each range of configuration data gets its own warning, and the write goes on without it.
        for (const DataRange& range :
             DataRanges(program, kConfigStart, kConfigStart + kConfigBlockLength)) {
            AddWarning(20, "Configuration at " + range.Text() + " not written: -config writes it");
        }
    }
}

void USBPICDriver::VerifyChip(UserProgram* program, DeviceHost* host)
{
    // Checked before opening, so a missing or empty image causes no traffic with the board.
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBPICDriver::VerifyChip");
    }
    OpenOrFail("USBPICDriver::VerifyChip");
    // The board entry exists here, because OpenOrFail would have raised 17 for an unknown kind.
    const std::uint32_t flashEnd = BoardOfKind(Info().kind)->flashSize;
    // Must follow the same rule as WriteChip; otherwise configuration that was never sent would be
    // reported as a difference.
    const bool writeConfig = host && host->switches().writeConfig;
    for (const auto& block : program->Blocks()) {
        const std::uint8_t upper = UpperByte(block->start);
        std::vector<std::uint8_t> read(static_cast<std::size_t>(block->length));
        if (upper == kEepromBlockUpper) {
            std::array<std::uint8_t, kEepromSize> eeprom;
            ReadEEDATA(eeprom.data(), kEepromSize);
            // The low address byte is the position in the EEPROM. A block at 0xF00010 starts at
            // 16, so at most 240 of its bytes are compared and the copy stays inside the 256-byte
            // array.
            const std::size_t offset = block->start & 0xFF;
            read.resize(std::min(read.size(), kEepromSize - offset));
            std::copy_n(eeprom.begin() + static_cast<std::ptrdiff_t>(offset), read.size(),
                        read.begin());
        } else if (upper == kConfigBlockUpper) {
            if (!writeConfig || block->start != kConfigStart) {
                continue;
            }
            // The buffer was sized for the block; it is set to the 14 bytes that are read one at a
            // time below.
            read.resize(kConfigSize);
            for (int i = 0; i < kConfigSize; ++i) {
                ReadCONFIG(kConfigStart + static_cast<std::uint32_t>(i), &read[i]);
            }
        } else if (block->end() <= flashEnd && block->start >= kApplicationStart) {
            // Each call sets the progress range again, so the bar starts over for every block.
            ReadFLASH(block->length, static_cast<int>(block->start), read.data(), host);
        } else {
            continue;  // never written (WriteChip refuses or lists it)
        }
        // Only as many bytes as were read are compared, which for EEPROM and configuration can
        // differ from the block's length.
        CheckReadBack(*program, block->start, read.data(), read.size(), "USBPICDriver::VerifyChip");
    }
    Close();
}

void USBPICDriver::ReadFLASH(int length, int start, std::uint8_t* buffer, DeviceHost* host)
{
    // Counts full packets; the extra 1 in the range is for a partial last one. Reading 0x5800
    // bytes at 59 a packet gives 381 full packets and one of 49 bytes, so the range is 382.
    const int steps = length / kMaxReadData;
    if (host) {
        host->Progress().SetRange(0, steps + 1);
        host->Progress().SetPos(0);
    }
    for (int offset = 0; offset < length;) {
        // The last packet asks only for what is left, so nothing is stored past the requested
        // length.
        const int count = std::min(kMaxReadData, length - offset);
        ReadPacket(ReadFlash, static_cast<std::uint32_t>(start + offset), count, buffer + offset,
                   kReadFlashSendMs, kReadFlashReceiveMs, "USBPICDriver::ReadFLASH");
        offset += count;
        if (host) {
            host->Progress().Step();
            host->CancelPoint();
        }
        Pause(host, kRowPauseMs);
    }
    if (host) {
        host->Progress().SetPos(steps - 1);
    }
    Pause(host, kFinalPauseMs);
}

void USBPICDriver::ReadEEDATA(std::uint8_t* buffer, int length)
{
    // The bootloader is always asked for the whole EEPROM; the caller gets only what its buffer
    // was said to hold.
    std::array<std::uint8_t, kEepromSize> eeprom;
    for (int offset = 0; offset < kEepromSize;) {
        // 256 bytes take five packets: four of 59 bytes and one of 20.
        const int count = std::min(kMaxReadData, kEepromSize - offset);
        ReadPacket(ReadEeprom, static_cast<std::uint32_t>(offset), count, eeprom.data() + offset,
                   kReadSendMs, kReadReceiveMs, "USBPICDriver::ReadEEDATA");
        offset += count;
    }
    // A negative length stores nothing, and one above 256 is cut to what was read.
    const int stored = std::clamp(length, 0, kEepromSize);
    std::memcpy(buffer, eeprom.data(), static_cast<std::size_t>(stored));
}

void USBPICDriver::ReadCONFIG(std::uint32_t address, std::uint8_t* value)
{
    // Takes any address the configuration read command serves; GetFlashSize uses it for the device
    // id bytes as well.
    ReadPacket(ReadConfig, address, 1, value, kReadSendMs, kReadReceiveMs,
               "USBPICDriver::ReadCONFIG");
}

int USBPICDriver::ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                           int area)
{
    // Bad arguments are refused before the pipes are opened. The area test also means that the
    // default case below can only be program memory.
    if (!buffer || length < 0 ||
        (area != ReadAreaEeprom && area != ReadAreaConfig && area != ReadAreaProgram)) {
        CORVANE_FAIL(19, "USBPICDriver::ReadChip");
    }
    OpenOrFail("USBPICDriver::ReadChip");
    switch (area) {
        case ReadAreaEeprom:
            ReadEEDATA(buffer, length);
            break;
        case ReadAreaConfig:
            // A longer buffer keeps its old contents past the 14 configuration bytes.
            for (int i = 0; i < std::min(length, kConfigSize); ++i) {
                ReadCONFIG(kConfigStart + static_cast<std::uint32_t>(i), buffer + i);
            }
            break;
        default:
            ReadFLASH(length, startAddress, buffer, host);
            break;
    }
    Close();
    return 1;
}

// Needs open pipes. A result of 0 means an unknown chip; a failed read raises a failure instead.
int USBPICDriver::GetFlashSize()
{
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    ReadCONFIG(kDeviceIdLow, &low);
    ReadCONFIG(kDeviceIdHigh, &high);
    if (high != kUsbFamilyId) {
        return 0;
    }
    // Only the top three bits count, so 0x25 and 0x20 both become 0x20 and give 0x6000.
    switch (low & 0xE0) {
        case 0x20:
        case 0x60:
            return kSmallFlash;
        case 0x00:
        case 0x40:
            return kLargeFlash;
        default:
            return 0;
    }
}

void USBPICDriver::EraseChip(int, int, DeviceHost* host)
{
    OpenOrFail("USBPICDriver::EraseChip");
    const int size = GetFlashSize();
    // Closed before the size is judged, so a refusal leaves no pipes open; the erase then opens
    // them anew.
    Close();
    // Without a known size there is no safe erase range: refuse before erasing anything.
    if (size == 0) {
        CORVANE_FAIL(38, "USBPICDriver::EraseChip");
    }
    OpenOrFail("USBPICDriver::EraseChip");
    // 0x6000 gives 0x5800 bytes or 352 erase pieces, and 0x8000 gives 0x7800 bytes or 480. The
    // boot block, the EEPROM and the configuration are not erased.
    const int count = size - static_cast<int>(kApplicationStart);
    EraseFLASH(count, host);
    // Starts as 0x00 rather than 0xFF, so a byte that was never stored could not pass as erased.
    std::vector<std::uint8_t> blank(static_cast<std::size_t>(count), 0x00);
    ReadFLASH(count, static_cast<int>(kApplicationStart), blank.data(), host);
    if (std::any_of(blank.begin(), blank.end(), [](std::uint8_t b) { return b != 0xFF; })) {
        CORVANE_FAIL(20, "USBPICDriver::EraseChip");
    }
    Close();
}

void USBPICDriver::CheckChipID(int* chipId, int* family)
{
    // For an unknown kind only the chip id is set, to 0; the family keeps the caller's value.
    if (BoardOfKind(Info().kind)) {
        *chipId = Info().chipId;
        *family = kPic18Family;
    } else {
        *chipId = 0;
    }
}

int USBPICDriver::LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                               const std::string& chipName)
{
    // A table named by the caller takes precedence; the default is used only when the name is
    // empty.
    chip->LookupChip(tableFile.empty() ? kDefaultChipTable : tableFile, chipName, "", 0, 1);
    // Has to follow the lookup, because it checks the memory data that the lookup loaded.
    chip->RequirePlausibleMemory();
    return 1;
}

void USBPICDriver::AdjustReadArea(int area, int* start, int* length)
{
    // A start of 0 with length 0x8000 becomes 0x800 with length 0x7800, so the end stays at
    // 0x8000. An area that ends inside the boot block gets length 0. A configuration length of 7
    // words becomes 14 bytes, and the EEPROM area is left as it is.
    if (area == ReadAreaProgram) {
        // The read starts past the boot block but still ends where the area ends: what lies
        // beyond is not the chip's flash.
        const int skipped = std::max(0, static_cast<int>(kApplicationStart) - *start);
        *start = static_cast<int>(kApplicationStart);
        *length = std::max(0, *length - skipped);
    } else if (area == ReadAreaConfig) {
        *length *= 2;
    }
}
