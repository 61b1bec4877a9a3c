/*
 * Erases, writes, reads and verifies a chip by exchanging single packets with its bootloader over
 * a write pipe and a read pipe. Operations open the pipes themselves and close them on success;
 * those that touch memory first get addresses and command parameters from the chip's table record.
 * Image addresses are twice the device addresses, because the image spends four bytes on a slot
 * the device counts as two. CheckChipID has to run before WriteChip, which compares the id left in
 * Info() with the record. WriteChip makes its checks before opening the pipes, then erases and
 * writes flash, EEPROM and configuration in that order.
 */
#include "USB/drivers/USBDSPICDriver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CommandLineSwitches.h"
#include "ProgramBlock.h"
#include "USB/framework/ChipRecordLookup.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/InterfaceSearch.h"
#include "USB/framework/ReadArea.h"
#include "USB/framework/ReadBackCheck.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/protocol/DspicBootloaderProtocol.h"
#include "USB/transport/MPUSB.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

namespace {

using namespace DspicBootloader;

// Both pipes open under this one name; the last argument of MPUSBOpen, 0 or 1, tells the write
// pipe from the read pipe.
constexpr const char* kPipeName = "\\MCHP_EP1";
constexpr const char* kIdText = "vid_12bf&pid_00B0";
constexpr std::uint16_t kProductId = 0x00B0;
constexpr int kKind = 6;
constexpr int kOpenSettleMs = 50;
constexpr int kPacketPauseMs = 10;
constexpr int kFinalPauseMs = 100;
constexpr int kIdentifyRetryMs = 10;
// The kinds whose boards take all four bytes of a program-memory slot, and the one with an AVR.
constexpr int kFourByteSlotKinds[] = {21, 23};
constexpr int kAvrKind = 21;
constexpr int kMaxEepromBlocks = 64;

// Send and receive time-outs in milliseconds.
constexpr int kReceiveMs = 5000;
constexpr int kReadSendMs = 500;
constexpr int kVerifyFlashSendMs = 5000;
constexpr int kVerifySendMs = 1000;
constexpr int kWriteFlashSendMs = 5000;
constexpr int kCommandSendMs = 1000;

// Program memory: 4 image bytes per instruction, the fourth a phantom byte.
constexpr int kSlot = 4;
// Image bytes of the EEPROM written per 0x05 packet: 16 words.
constexpr int kEepromStep = 2 * kDataSize;

// Lets callers wait without testing for a host themselves: PumpWait when there is one, a plain
// sleep on the bus clock otherwise.
void Pause(DeviceHost* host, int milliseconds)
{
    if (host) {
        host->PumpWait(milliseconds);
    } else {
        CurrentDeviceBus().Clock().SleepMs(milliseconds);
    }
}

// Keeps the bit pattern of a signed table value for the packet header: -1 goes out as 0xFFFF.
std::uint16_t Param(std::int16_t value)
{
    return static_cast<std::uint16_t>(value);
}

// A byte of a block; 0xFF past its end (a block the image shortened).
std::uint8_t BlockByte(const ProgramBlock& block, int offset)
{
    return offset < block.length ? block.data()[offset] : 0xFF;
}

// Program memory ends where the configuration or the EEPROM area begins.
bool InProgramMemory(const ProgramBlock& block, const ParseCsvFile& chip)
{
    return block.start < chip.configStart &&
           (chip.eepromStart == 0 || block.start < chip.eepromStart);
}

// Whether the board of `kind` writes the fourth byte of each program-memory slot (the others
// write it as 0).
bool KeepsFourthByte(int kind)
{
    return std::find(std::begin(kFourByteSlotKinds), std::end(kFourByteSlotKinds), kind) !=
           std::end(kFourByteSlotKinds);
}

// `format` must consume one byte value and yield at most seven characters, because snprintf cuts
// anything longer to fit `piece`. With " %.2x" the bytes 0x0A and 0xFF give " 0a ff".
std::string HexList(const std::uint8_t* bytes, int count, const char* format)
{
    std::string text;
    char piece[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(piece, sizeof piece, format, bytes[i]);
        text += piece;
    }
    return text;
}

// Image address of the bootloader's erase unit, the last one of program memory: the board
// neither writes nor reads back anything from there on.
std::uint64_t BootloaderStart(const ParseCsvFile& chip)
{
    // A missing or negative erase unit counts as 1, which keeps the division below from dividing
    // by zero.
    const std::uint32_t eraseUnit =
        chip.eraseFlashParam1 > 0 ? static_cast<std::uint32_t>(chip.eraseFlashParam1) : 1;
    // Rounds the last slot down to its erase unit. With 1024 slots and a unit of 512, 1023 / 512 *
    // 512 gives 512; without the -1 the result would be 1024, past the last unit. A size of 0 is
    // handled apart because 0 - 1 would wrap around.
    const std::uint32_t start =
        chip.programSize == 0 ? 0 : (chip.programSize - 1) / eraseUnit * eraseUnit;
    // Slots become image bytes here, so slot 512 is image address 2048. The product is 64 bits
    // wide and cannot overflow.
    return std::uint64_t{kSlot} * start;
}

}  // namespace

// Operations here close the pipes only when they succeed, so after a failure they may still be
// open at this point.
USBDSPICDriver::~USBDSPICDriver()
{
    MPUSBClose(writePipe_);
    MPUSBClose(readPipe_);
}

std::unique_ptr<USBDevice> USBDSPICDriver::CreateInstance() const
{
    return std::make_unique<USBDSPICDriver>();
}

int USBDSPICDriver::GetBoardType()
{
    return kKind;
}

void USBDSPICDriver::GetOptionalAreas(bool* hasEeprom, bool* hasConfig)
{
    *hasEeprom = true;
    *hasConfig = true;
}

// Closing first keeps a repeated Open from losing the handles it already holds. If just one pipe
// opens, the result is false and that pipe stays open until the next Close, Open or destruction.
bool USBDSPICDriver::Open()
{
    Close();
    writePipe_ = MPUSBOpen(Info().devicePath, kIdText, kPipeName, 0);
    readPipe_ = MPUSBOpen(Info().devicePath, kIdText, kPipeName, 1);
    // The wait comes before the result is known to the caller, so no command can follow the
    // opening sooner than 50 ms.
    CurrentDeviceBus().Clock().SleepMs(kOpenSettleMs);
    return writePipe_.IsValid() && readPipe_.IsValid();
}

bool USBDSPICDriver::IsOpen()
{
    return writePipe_.IsValid() && readPipe_.IsValid();
}

void USBDSPICDriver::Close()
{
    MPUSBClose(writePipe_);
    MPUSBClose(readPipe_);
}

// `index` counts only the interfaces whose product id matches, not all interfaces of the class.
// Info() is left as it was when there is no such match.
bool USBDSPICDriver::FindDevice(int index)
{
    const auto device = NthMatchingInterface(
        InterfaceClass::MchpPipe, index,
        [](const DeviceInfo& d) { return HardwareIdProduct(d.hardwareId) == kProductId; });
    if (!device) {
        return false;
    }
    TakeInterface(Info(), *device);
    // Set after TakeInterface, so that this driver's kind is what remains in Info().
    Info().kind = kKind;
    return true;
}

// Sends nothing: this driver has no step for holding the board.
void USBDSPICDriver::HoldInProgramming() {}

// Returns 0 and leaves the caller's text untouched.
int USBDSPICDriver::ReportBoardVersion(std::string*)
{
    return 0;
}

// Reports failure 17 under the caller's name, so the message tells which operation could not reach
// the board.
void USBDSPICDriver::OpenOrFail(const char* function)
{
    if (!Open()) {
        CORVANE_FAIL(17, function);
    }
}

// A pipe that was never opened and a write that fails both end as failure 6, so callers need no
// check of their own.
void USBDSPICDriver::SendPacket(const std::uint8_t* packet, int length, int timeoutMs)
{
    if (!writePipe_.IsValid() ||
        !MPUSBWrite(writePipe_, packet, length, nullptr, timeoutMs)) {
        CORVANE_FAIL(6, "USBDSPICDriver::SendPacket");
    }
}

// `length` carries the size asked for on the way in and the number of bytes received on the way
// out, or 0 on failure. A short reply is no failure here; callers compare the count with what they
// need.
void USBDSPICDriver::ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs)
{
    int received = 0;
    if (!readPipe_.IsValid() || !MPUSBRead(readPipe_, buffer, *length, &received, timeoutMs)) {
        *length = 0;
        CORVANE_FAIL(6, "USBDSPICDriver::ReceivePacket");
    }
    *length = received;
}

// One packet out, one reply in. The result may be smaller than `asked`, so a caller that needs the
// whole reply has to test for it before using the data.
int USBDSPICDriver::Exchange(const std::uint8_t* packet, int length, std::uint8_t* reply,
                             int asked, int sendTimeoutMs, int receiveTimeoutMs)
{
    SendPacket(packet, length, sendTimeoutMs);
    int received = asked;
    ReceivePacket(reply, &received, receiveTimeoutMs);
    return received;
}

// The board acknowledges a command by returning its command byte: a packet starting with 0x05 must
// be answered with 0x05. An empty or different answer raises `failure` for `function`, while a
// pipe that does not work has already raised failure 6 inside Exchange.
void USBDSPICDriver::SendCommand(const std::uint8_t* packet, int length, int sendTimeoutMs,
                                 int failure, const char* function)
{
    std::uint8_t reply[1] = {0};
    if (Exchange(packet, length, reply, 1, sendTimeoutMs, kReceiveMs) < 1 || reply[0] != packet[0]) {
        CORVANE_FAIL(failure, function);
    }
}

// Loaded afresh for each operation, so a chip selected in the host between two operations takes
// effect at the next one.
ParseCsvFile USBDSPICDriver::LoadRecord(DeviceHost* host)
{
    ParseCsvFile chip;
    LoadChipData(&chip, host ? host->chipTableName() : std::string(),
                 host ? host->selectedChipName() : std::string());
    return chip;
}

int USBDSPICDriver::LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                                 const std::string& chipName)
{
    return ChipRecordLookup::Load(chip, tableFile, chipName);
}

// Turns a length in slots into image bytes, for whichever area is asked: 0x100 becomes 0x400. The
// start address is not changed.
void USBDSPICDriver::AdjustReadArea(int, int*, int* length)
{
    *length *= kSlot;
}

// Only the returned command byte is checked; the id bytes in the reply are ignored. WriteChip
// sends this before the erase and again between the flash, EEPROM and configuration steps.
void USBDSPICDriver::ResetWRITE()
{
    const std::uint8_t packet[kIdentifySize] = {ResetAndIdentify, 0, 0, 0, 0x01};
    std::uint8_t reply[kIdentifySize] = {};
    if (Exchange(packet, kIdentifySize, reply, kIdentifySize, kCommandSendMs, kReceiveMs) < 1 ||
        reply[0] != ResetAndIdentify) {
        CORVANE_FAIL(32, "USBDSPICDriver::ResetWRITE");
    }
}

// Leaves the id both in `chipId` and in Info(), where WriteChip looks for it. The second argument
// is not written.
void USBDSPICDriver::CheckChipID(int* chipId, int*)
{
    OpenOrFail("USBDSPICDriver::CheckChipID");
    const std::uint8_t packet[kIdentifySize] = {ResetAndIdentify, 0, 0, 0, 0x01};
    std::uint8_t reply[kIdentifySize] = {};
    int received = Exchange(packet, kIdentifySize, reply, kIdentifySize, kCommandSendMs, kReceiveMs);
    // Three bytes are needed: the returned command and the two id bytes. One more try follows a
    // short or wrong answer; a failing pipe is not retried, because Exchange raises failure 6 at
    // once.
    if (received < 3 || reply[0] != ResetAndIdentify) {
        CurrentDeviceBus().Clock().SleepMs(kIdentifyRetryMs);
        // Cleared so that bytes of the first answer cannot pass for part of the second.
        std::fill(std::begin(reply), std::end(reply), 0);
        received = Exchange(packet, kIdentifySize, reply, kIdentifySize, kCommandSendMs, kReceiveMs);
        if (received < 3 || reply[0] != ResetAndIdentify) {
            CORVANE_FAIL(32, "USBDSPICDriver::CheckChipID");
        }
    }
    // High byte first: 0x04 and 0x3C give 4 * 256 + 60 = 1084.
    const int id = reply[1] * 256 + reply[2];
    Info().chipId = id;
    *chipId = id;
    CurrentDeviceBus().Clock().SleepMs(kIdentifyRetryMs);
    Close();
}

// Needs open pipes, and both callers send ResetWRITE just before. The size travels in the header's
// count byte in units of 256, so 0x2C00 goes as 0x2C. Note the order of the parameters: the second
// one comes first, unlike in the write commands.
void USBDSPICDriver::EraseFLASH(const ParseCsvFile& chip)
{
    std::array<std::uint8_t, kHeaderSize> packet{};
    PutHeader(packet, DspicBootloader::EraseFlash, 0,
              static_cast<std::uint8_t>(chip.programSize >> 8), Param(chip.eraseFlashParam2),
              Param(chip.eraseFlashParam1));
    SendCommand(packet.data(), kHeaderSize, kCommandSendMs, 32, "USBDSPICDriver::EraseFLASH");
}

void USBDSPICDriver::EraseChip(int, int, DeviceHost* host)
{
    // Looked up before the pipes open, so a lookup that fails has sent the board nothing.
    const ParseCsvFile chip = LoadRecord(host);
    OpenOrFail("USBDSPICDriver::EraseChip");
    ResetWRITE();
    EraseFLASH(chip);
    Close();
}

// Waits for the board's acknowledgement before closing the pipes; without it the call ends as
// failure 35.
int USBDSPICDriver::Execute(int)
{
    OpenOrFail("USBDSPICDriver::Execute");
    const std::uint8_t packet[] = {Run};
    SendCommand(packet, 1, kCommandSendMs, 35, "USBDSPICDriver::Execute");
    Close();
    return 1;
}

// Stops an operation whose table lookup came back with a record of another name than the selected
// chip. It applies only when the switches say a program file was given, and ignores the case of
// the names.
void USBDSPICDriver::ChipVerification(const ParseCsvFile& chip, DeviceHost* host)
{
    if (host && host->switches().programFileGiven &&
        !EqualsIgnoringCase(chip.chipName, host->selectedChipName())) {
        CORVANE_FAIL_DETAIL(34, "USBDSPICDriver::ChipVerification",
                            "the chip table gives " + chip.chipName + " for " +
                                host->selectedChipName());
    }
}

// Everything up to OpenOrFail only inspects the image, the record and the id, and may refuse the
// write. After that the order is fixed: the erase precedes the flash data, and the configuration
// goes after flash and EEPROM.
int USBDSPICDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    const ParseCsvFile chip = LoadRecord(host);
    ChipVerification(chip, host);
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBDSPICDriver::WriteChip");
    }
    const bool writeConfig = host && host->switches().writeConfig;
    // Image blocks start on 256-byte boundaries, while the configuration may begin inside one:
    // 0x1F00010 is looked for in the block at 0x1F00000.
    const std::uint32_t configBlockStart = chip.configStart & ~0xFFu;
    // Four image bytes for each EEPROM word, so 512 words span 2048 bytes. The end is exclusive
    // and computed in 64 bits.
    const std::uint64_t eepromEnd = chip.eepromStart + 4ull * chip.eepromSize;
    const ProgramBlock* configBlock = nullptr;
    std::vector<const ProgramBlock*> eepromBlocks;
    for (const auto& block : program->Blocks()) {
        // Tested before the EEPROM range, so the configuration block is never collected as EEPROM,
        // even when it is not going to be written.
        if (block->start == configBlockStart) {
            if (writeConfig) {
                configBlock = block.get();
            }
        } else if (block->start >= chip.eepromStart && block->start < eepromEnd) {
            eepromBlocks.push_back(block.get());
        }
    }
    // Checked before anything is sent, so that a refused image leaves the chip as it was.
    if (eepromBlocks.size() > static_cast<std::size_t>(kMaxEepromBlocks)) {
        CORVANE_FAIL_DETAIL(31, "USBDSPICDriver::WriteChip",
                            "the image has " + std::to_string(eepromBlocks.size()) +
                                " EEPROM blocks; at most 64 can be written");
    }
    // An oversized configuration area matters only if the configuration is really written, hence
    // the test of configBlock first.
    if (configBlock && chip.configSize > kMaxConfigWords) {
        CORVANE_FAIL_DETAIL(31, "USBDSPICDriver::WriteChip",
                            "a configuration area of " + std::to_string(chip.configSize) +
                                " words does not fit one packet (at most 27)");
    }
    // Info().chipId comes from CheckChipID. Without an earlier call there is no id from the board
    // to compare.
    if (Info().chipId != chip.chipId) {
        CORVANE_FAIL_DETAIL(34, "USBDSPICDriver::WriteChip",
                            "the board reports chip id " + std::to_string(Info().chipId) + ", " +
                                chip.chipName + " has " + std::to_string(chip.chipId));
    }
    CheckFits(*program, chip, configBlock, eepromBlocks);
    // Program memory below the bootloader, the EEPROM blocks and the configuration block go
    // whole; nothing of these is no write at all.
    const std::uint64_t bootloader = BootloaderStart(chip);
    // Blocks are recognised by their address in memory, not by content, so configBlock and
    // eepromBlocks must point at the blocks of this same program. The rule has to agree with what
    // the write steps below really send, since PlanWrite gets its total from it.
    const auto sent = [&](const ProgramBlock& block) {
        return &block == configBlock ||
               std::find(eepromBlocks.begin(), eepromBlocks.end(), &block) != eepromBlocks.end() ||
               (InProgramMemory(block, chip) && block.start < bootloader);
    };
    std::uint64_t sending = 0;
    for (const auto& block : program->Blocks()) {
        sending += sent(*block) ? block->length : 0;
    }
    PlanWrite("USBDSPICDriver::WriteChip", sending,
              DataRanges(*program, [&](const ProgramBlock& block) { return !sent(block); }),
              "the bootloader writes program memory, EEPROM, and the configuration with -config");
    // The first contact with the board; the checks above have passed and the next commands change
    // the chip.
    OpenOrFail("USBDSPICDriver::WriteChip");
    ResetWRITE();
    EraseFLASH(chip);
    WriteFLASH(program, host, chip);
    ResetWRITE();
    // Walks the collected blocks from the last to the first. Each is written and read back before
    // the next begins.
    for (auto it = eepromBlocks.rbegin(); it != eepromBlocks.rend(); ++it) {
        WriteEEDATA(**it, chip);
    }
    ResetWRITE();
    if (configBlock) {
        WriteCONFIG(*configBlock, chip);
    }
    // GetBoardType is virtual. It returns 6 in this class, so this step runs only for a subclass
    // that reports kind 21.
    if (GetBoardType() == kAvrKind && host) {
        WriteAVRConfig(host->switches().c0, host->switches().c1, host->switches().c2);
    }
    Close();
    return 1;
}

// Data in the program area at or above the bootloader is refused with failure 18, while data
// beyond that area that will not be sent only adds a warning. An eepromStart of 0 means there is
// no EEPROM area, so it must not enter the minimum: it would pull the end of program memory down
// to 0.
void USBDSPICDriver::CheckFits(const UserProgram& program, const ParseCsvFile& chip,
                               const ProgramBlock* configBlock,
                               const std::vector<const ProgramBlock*>& eepromBlocks) const
{
    // Every block below the configuration and EEPROM areas goes to program memory, and the
    // board refuses what lies past the chip's program memory or in the bootloader's erase unit
    // at its end. Nothing is erased when the image holds data there.
    const std::uint64_t programAreaEnd =
        chip.eepromStart == 0 ? chip.configStart
                              : std::min<std::uint64_t>(chip.configStart, chip.eepromStart);
    FlashRange(0, BootloaderStart(chip),
               "the bootloader writes the " + chip.chipName + "'s program memory")
        .RequireInside(program, 18, "USBDSPICDriver::WriteChip", programAreaEnd);
    // Blocks past program memory that are neither the configuration written nor EEPROM are
    // left out: the send lists their data.
    const std::uint32_t configBlockStart = chip.configStart & ~0xFFu;
    // Shared by the two loops below, which split the same left-out blocks by whether they hold the
    // configuration, because only that part has a switch that gets it written.
    const auto leftOut = [&](const ProgramBlock& block) {
        return block.start >= programAreaEnd && &block != configBlock &&
               std::find(eepromBlocks.begin(), eepromBlocks.end(), &block) == eepromBlocks.end();
    };
    for (const DataRange& range : DataRanges(program, [&](const ProgramBlock& block) {
             return leftOut(block) && block.start == configBlockStart;
         })) {
        AddWarning(20, "Configuration at " + range.Text() + " not written: -config writes it");
    }
    // The remainder: blocks outside program memory that no switch of this driver would send.
    for (const DataRange& range : DataRanges(program, [&](const ProgramBlock& block) {
             return leftOut(block) && block.start != configBlockStart;
         })) {
        AddWarning(20, "Data at " + range.Text() +
                           " not written: the bootloader writes only program memory, "
                           "configuration and EEPROM");
    }
}

// Works block by block: sends all packets of a block, reads the block back, then compares. A
// missing acknowledgement or a short read ends the write with failure 35, but differing data only
// adds a warning and the next block follows.
void USBDSPICDriver::WriteFLASH(UserProgram* program, DeviceHost* host, const ParseCsvFile& chip)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBDSPICDriver::WriteFLASH");
    }
    const int blocks = static_cast<int>(program->Blocks().size());
    if (host) {
        // A block of 256 bytes takes 8 write packets and 8 read packets of 32 bytes, which makes
        // 16 steps.
        host->Progress().SetRange(0, 16 * blocks);
    }
    const bool fourByteSlots = KeepsFourthByte(GetBoardType());
    const int blockSize = static_cast<int>(program->blockSize);
    const std::uint64_t bootloader = BootloaderStart(chip);
    for (const auto& block : program->Blocks()) {
        if (!InProgramMemory(*block, chip)) {
            // Ends the loop instead of skipping, which relies on the blocks being in ascending
            // order of address.
            break;
        }
        if (block->start >= bootloader) {
            continue;  // erased flash only (CheckFits): the board takes no write there
        }
        // Both buffers cover the full block size even if the block is shorter. The block size must
        // be a multiple of kDataSize, since the copies below move whole packets.
        std::vector<std::uint8_t> sent(static_cast<std::size_t>(blockSize));
        std::vector<std::uint8_t> read(static_cast<std::size_t>(blockSize));
        for (int offset = 0; offset < blockSize; offset += kDataSize) {
            std::array<std::uint8_t, kFullPacket> packet{};
            // The header takes a device address, half the image address: image 0x400 is sent as
            // 0x200.
            PutHeader(packet, DspicBootloader::WriteFlash, (block->start + offset) / 2, kDataSize,
                      Param(chip.writeFlashParam1), Param(chip.writeFlashParam2));
            for (int i = 0; i < kDataSize; ++i) {
                // Picks bytes 3, 7, 11 and so on of the packet. They go out as 0 unless the board
                // keeps the fourth byte.
                const bool phantom = i % kSlot == kSlot - 1;
                packet[kHeaderSize + i] =
                    phantom && !fourByteSlots ? 0 : BlockByte(*block, offset + i);
            }
            // Taken from the packet and not from the image, so that zeroed fourth bytes and 0xFF
            // padding are compared as they were sent.
            std::memcpy(sent.data() + offset, packet.data() + kHeaderSize, kDataSize);
            SendCommand(packet.data(), kFullPacket, kWriteFlashSendMs, 35,
                        "USBDSPICDriver::WriteFLASH");
            // The cancel point lies between two complete exchanges, so no reply is left waiting in
            // the pipe.
            if (host) {
                host->Progress().Step();
                host->CancelPoint();
            }
            Pause(host, kPacketPauseMs);
        }
        for (int offset = 0; offset < blockSize; offset += kDataSize) {
            std::array<std::uint8_t, kFullPacket> packet{};
            // This request goes out at full packet size, unlike the one in ReadFLASH, which is the
            // header alone.
            PutHeader(packet, DspicBootloader::ReadFlash, (block->start + offset) / 2, kDataSize, 0,
                      Param(chip.flashParam));
            std::array<std::uint8_t, kFullPacket> reply{};
            if (Exchange(packet.data(), kFullPacket, reply.data(), kFullPacket, kVerifyFlashSendMs,
                         kReceiveMs) != kFullPacket ||
                reply[0] != DspicBootloader::ReadFlash) {
                CORVANE_FAIL(35, "USBDSPICDriver::WriteFLASH");
            }
            std::memcpy(read.data() + offset, reply.data() + kHeaderSize, kDataSize);
            if (host) {
                host->Progress().Step();
                host->CancelPoint();
            }
            Pause(host, kPacketPauseMs);
        }
        // Compares the whole block, though the warning shows only the first 16 bytes of each side.
        // The two lines may therefore look alike when the difference lies further on.
        if (sent != read) {
            char range[64];
            // The second address is exclusive: a 256-byte block at 0x400 is reported as
            // [000400]-[000500].
            std::snprintf(range, sizeof range, "FLASH verify failed [%.6x]-[%.6x]\r\n\t",
                          static_cast<unsigned>(block->start),
                          static_cast<unsigned>(block->start + blockSize));
            const int shown = std::min(16, blockSize);
            AddWarning(20, range + HexList(sent.data(), shown, " %.2x") + "\r\n\t" +
                               HexList(read.data(), shown, " %.2x"));
        }
    }
    if (host) {
        host->Progress().SetPos(16 * blocks - 1);
    }
    Pause(host, kFinalPauseMs);
}

// Compares program memory only; the loop ends at the first block beyond it, so EEPROM and
// configuration are not read.
void USBDSPICDriver::VerifyChip(UserProgram* program, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBDSPICDriver::VerifyChip");
    }
    const ParseCsvFile chip = LoadRecord(host);
    OpenOrFail("USBDSPICDriver::VerifyChip");
    // A board that writes the fourth byte of a slot as 0 leaves nothing of the image's there.
    const bool fourByteSlots = KeepsFourthByte(GetBoardType());
    // A mask of the bits that count in the comparison. Where the fourth byte is written as 0,
    // addresses 3, 7, 11 and so on get mask 0 and cannot cause a mismatch.
    const KeptBits kept = [fourByteSlots](std::uint64_t address) {
        return !fourByteSlots && address % kSlot == kSlot - 1 ? std::uint8_t{0} : std::uint8_t{0xFF};
    };
    for (const auto& block : program->Blocks()) {
        if (!InProgramMemory(*block, chip)) {
            break;
        }
        std::vector<std::uint8_t> read(static_cast<std::size_t>(block->length));
        // Restarts the host's progress for each block. From the bootloader on, ReadFLASH supplies
        // 0xFF, so blocks there are compared with erased flash.
        ReadFLASH(block->length, static_cast<int>(block->start), read.data(), host, chip);
        CheckReadBack(*program, block->start, read.data(), read.size(),
                      "USBDSPICDriver::VerifyChip", kept);
    }
    Close();
}

// Packs the image's 4-byte slots into 2-byte words, writes them all, then reads them back. A
// difference adds a warning; a bad or short reply is failure 35.
void USBDSPICDriver::WriteEEDATA(const ProgramBlock& block, const ParseCsvFile& chip)
{
    if (chip.eepromStart > block.start) {
        CORVANE_FAIL(31, "USBDSPICDriver::WriteEEDATA");
    }
    if (chip.eepromStart == 0) {
        return;
    }
    // Device address of the block, half its image address.
    const std::uint32_t base = block.start / 2;
    // Every 64 image bytes of the block (16 words) go in one packet, the whole block.
    const int steps = (block.length + kEepromStep - 1) / kEepromStep;
    // Holds the packed data for the comparison. A 256-byte block takes 4 steps, hence 128 bytes
    // here.
    std::vector<std::uint8_t> written(static_cast<std::size_t>(steps * kDataSize));
    for (int step = 0; step < steps; ++step) {
        const int offset = step * kEepromStep;
        std::array<std::uint8_t, kFullPacket> packet{};
        // Step 1 starts at image offset 64, which is device offset 32. The reading loop reaches
        // the same address as base + step * kDataSize.
        PutHeader(packet, DspicBootloader::WriteEeprom, base + offset / 2, kDataSize,
                  Param(chip.writeEepromParam1), Param(chip.writeEepromParam2));
        for (int word = 0; word < kDataSize / 2; ++word) {
            // Only the first two bytes of a slot are data: word 1 comes from image bytes 4 and 5
            // of the step and lands in payload bytes 2 and 3. Past the end of a shortened block,
            // 0xFF is sent.
            packet[kHeaderSize + 2 * word] = BlockByte(block, offset + kSlot * word);
            packet[kHeaderSize + 2 * word + 1] = BlockByte(block, offset + kSlot * word + 1);
        }
        std::memcpy(written.data() + step * kDataSize, packet.data() + kHeaderSize, kDataSize);
        SendCommand(packet.data(), kFullPacket, kCommandSendMs, 35, "USBDSPICDriver::WriteEEDATA");
    }
    for (int step = 0; step < steps; ++step) {
        std::array<std::uint8_t, kFullPacket> packet{};
        PutHeader(packet, DspicBootloader::ReadEeprom, base + step * kDataSize, kDataSize,
                  Param(chip.readEepromParam1), Param(chip.readEepromParam2));
        std::array<std::uint8_t, kFullPacket> reply{};
        if (Exchange(packet.data(), kFullPacket, reply.data(), kFullPacket, kVerifySendMs,
                     kReceiveMs) != kFullPacket ||
            reply[0] != DspicBootloader::ReadEeprom) {
            CORVANE_FAIL(35, "USBDSPICDriver::WriteEEDATA");
        }
        if (std::memcmp(reply.data() + kHeaderSize, written.data() + step * kDataSize, kDataSize) !=
            0) {
            char text[64];
            std::snprintf(text, sizeof text, "EEPROM verify failed [%.6x]-[%.6x]", 2 * base,
                          2 * base + kDataSize);
            AddWarning(20, text);
        }
    }
}

// Sends the whole configuration area in one packet and reads it back in one reply, so its size is
// limited by the packet.
void USBDSPICDriver::WriteCONFIG(const ProgramBlock& block, const ParseCsvFile& chip)
{
    const int words = chip.configSize;
    if (words > kMaxConfigWords) {
        CORVANE_FAIL_DETAIL(31, "USBDSPICDriver::WriteCONFIG",
                            "a configuration area of " + std::to_string(words) +
                                " words does not fit one packet (at most 27)");
    }
    const int count = 2 * words;
    const std::uint32_t address = chip.configStart / 2;
    // Where the configuration begins inside its block: 16 for an area at 0x1F00010 in the block at
    // 0x1F00000.
    const int first = static_cast<int>(chip.configStart - block.start);
    std::array<std::uint8_t, kMaxPacket> packet{};
    PutHeader(packet, DspicBootloader::WriteConfig, address, static_cast<std::uint8_t>(count),
              Param(chip.writeConfigParam1), Param(chip.writeConfigParam2));
    for (int word = 0; word < words; ++word) {
        // Two bytes of each 4-byte slot are sent. Words the block does not reach are filled with
        // 0xFF by BlockByte.
        packet[kHeaderSize + 2 * word] = BlockByte(block, first + kSlot * word);
        packet[kHeaderSize + 2 * word + 1] = BlockByte(block, first + kSlot * word + 1);
    }
    SendCommand(packet.data(), kHeaderSize + count, kCommandSendMs, 35,
                "USBDSPICDriver::WriteCONFIG");

    std::array<std::uint8_t, kHeaderSize> request{};
    PutHeader(request, DspicBootloader::ReadConfig, address, static_cast<std::uint8_t>(count),
              Param(chip.readConfigParam1), Param(chip.readConfigParam2));
    std::array<std::uint8_t, kMaxPacket> reply{};
    // Stricter than the other reads: the reply must repeat the entire request header, not just the
    // command byte, and have the full length.
    if (Exchange(request.data(), kHeaderSize, reply.data(), kHeaderSize + count, kVerifySendMs,
                 kReceiveMs) != kHeaderSize + count ||
        std::memcmp(reply.data(), request.data(), kHeaderSize) != 0) {
        CORVANE_FAIL(35, "USBDSPICDriver::WriteCONFIG");
    }
    const std::uint8_t* written = packet.data() + kHeaderSize;
    const std::uint8_t* read = reply.data() + kHeaderSize;
    // A difference becomes a warning only, so WriteChip still goes on to its end.
    if (std::memcmp(written, read, static_cast<std::size_t>(count)) != 0) {
        AddConfigWarning(chip.configStart, written, read, count);
    }
}

void USBDSPICDriver::AddConfigWarning(std::uint32_t configStart, const std::uint8_t* written,
                                      const std::uint8_t* read, int count)
{
    bool onlyUnerased = true;
    for (int i = 0; i < count; ++i) {
        // Stays true while the chip has no 1 bit that the file lacks. Written 0x0F and read 0x0C
        // keeps it true: bits that should be 1 were not erased. Written 0x0C and read 0x0F makes
        // it false, and one such byte decides the message for the whole area.
        onlyUnerased = onlyUnerased && (read[i] & written[i]) == read[i];
    }
    char head[64];
    std::snprintf(head, sizeof head,
                  onlyUnerased ? "CONFIG failed to erase bits at [%.6x]\r\n"
                               : "CONFIG failed to write at [%.6x]\r\n",
                  static_cast<unsigned>(configStart));
    AddWarning(20, head + std::string("Contents of file are:\r\n") +
                       HexList(written, count, " %.2X") + "\r\nContents of chip are:\r\n" +
                       HexList(read, count, " %.2X") + "\r\n");
}

// A positive value in any of the three triggers one fixed packet; the values themselves do not
// enter it.
void USBDSPICDriver::WriteAVRConfig(int c0, int c1, int c2)
{
    if (c0 > 0 || c1 > 0 || c2 > 0) {
        SendCommand(kAvrFuses, sizeof kAvrFuses, kCommandSendMs, 35,
                    "USBDSPICDriver::WriteAVRConfig");
    }
}

// `length` and `startAddress` are in image bytes, and `buffer` must have room for `length` of
// them. An area other than the three known ones is failure 19.
int USBDSPICDriver::ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                             int area)
{
    OpenOrFail("USBDSPICDriver::ReadChip");
    const ParseCsvFile chip = LoadRecord(host);
    switch (area) {
        case ReadAreaEeprom:
            ReadEEDATA(length, startAddress, buffer, chip);
            break;
        case ReadAreaConfig:
            ReadCONFIG(length, startAddress, buffer, chip);
            break;
        case ReadAreaProgram:
            ReadFLASH(length, startAddress, buffer, host, chip);
            break;
        default:
            CORVANE_FAIL(19, "USBDSPICDriver::ReadChip");
    }
    Close();
    return 1;
}

void USBDSPICDriver::ReadFLASH(int length, int start, std::uint8_t* buffer, DeviceHost* host,
                               const ParseCsvFile& chip)
{
    // The read ends where the bootloader begins: its erase unit reads back as erased flash, so a
    // file read back holds only what a write can put back.
    const std::uint64_t bootloader = BootloaderStart(chip);
    // The sum is made in 64 bits so that it cannot overflow. Start 0x2700 and length 0x200 with
    // the bootloader at 0x2800 leave 0x100 bytes to read, and the other 0x100 are filled with
    // 0xFF. A start at or above the bootloader reads nothing from the board.
    if (length > 0 && start >= 0 &&
        static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(length) > bootloader) {
        const int readable = static_cast<std::uint64_t>(start) >= bootloader
                                 ? 0
                                 : static_cast<int>(bootloader - static_cast<std::uint64_t>(start));
        std::fill(buffer + readable, buffer + length, std::uint8_t{0xFF});
        length = readable;
    }
    if (host) {
        host->Progress().SetRange(0, length / kDataSize);
        host->Progress().SetPos(0);
    }
    for (int offset = 0; offset < length;) {
        // The last request shrinks to what is left: 100 bytes go as 32, 32, 32 and 4.
        const int count = std::min(kDataSize, length - offset);
        std::array<std::uint8_t, kHeaderSize> packet{};
        PutHeader(packet, DspicBootloader::ReadFlash, static_cast<std::uint32_t>(start + offset) / 2,
                  static_cast<std::uint8_t>(count), 0, Param(chip.flashParam));
        std::array<std::uint8_t, kFullPacket> reply{};
        // A short reply would leave a hole in what is read back.
        if (Exchange(packet.data(), kHeaderSize, reply.data(), kHeaderSize + count, kReadSendMs,
                     kReceiveMs) != kHeaderSize + count ||
            reply[0] != DspicBootloader::ReadFlash) {
            CORVANE_FAIL(35, "USBDSPICDriver::ReadFLASH");
        }
        std::memcpy(buffer + offset, reply.data() + kHeaderSize, static_cast<std::size_t>(count));
        // Advances only after a complete reply has been copied, so the buffer fills without gaps.
        offset += count;
        if (host) {
            host->Progress().Step();
            host->CancelPoint();
        }
        Pause(host, kPacketPauseMs);
    }
    if (host) {
        host->Progress().SetPos(length / kDataSize - 1);
    }
    Pause(host, kFinalPauseMs);
}

// `count` is in data bytes, two for each word, while `room` is the space in `buffer`, where a word
// takes four. Header and `count` together must fit in kMaxPacket, the size of the reply buffer;
// both callers see to that.
void USBDSPICDriver::ReadWords(std::uint8_t command, std::uint32_t address, int count,
                               std::uint16_t first, std::uint16_t second, std::uint8_t* buffer,
                               int room, const char* function)
{
    std::array<std::uint8_t, kHeaderSize> packet{};
    PutHeader(packet, command, address, static_cast<std::uint8_t>(count), first, second);
    std::array<std::uint8_t, kMaxPacket> reply{};
    if (Exchange(packet.data(), kHeaderSize, reply.data(), kHeaderSize + count, kReadSendMs,
                 kReceiveMs) != kHeaderSize + count ||
        reply[0] != command) {
        CORVANE_FAIL(35, function);
    }
    // Two data bytes become one 4-byte slot: the two bytes and two zeros.
    for (int i = 0; i + 1 < count; i += 2) {
        const std::uint8_t slot[kSlot] = {reply[kHeaderSize + i], reply[kHeaderSize + i + 1], 0, 0};
        // Reply bytes 2 and 3 belong at buffer offset 4, twice their own offset.
        const int at = 2 * i;
        // Cuts the slots off at the end of the buffer: with room for 6 bytes, the first slot
        // copies 4, the second 2 and later ones none.
        std::memcpy(buffer + at, slot, static_cast<std::size_t>(std::clamp(room - at, 0, kSlot)));
    }
}

void USBDSPICDriver::ReadEEDATA(int length, int start, std::uint8_t* buffer,
                                const ParseCsvFile& chip)
{
    // Half the image length, because only two of the four bytes in a slot come from the board. A
    // length of 256 gives 128 data bytes, read in 4 requests of 32.
    const int units = length / 2;
    for (int offset = 0; offset < units;) {
        const int count = std::min(kDataSize, units - offset);
        // The device address advances by `offset` while the buffer advances by twice that,
        // matching the slots ReadWords writes.
        ReadWords(DspicBootloader::ReadEeprom, static_cast<std::uint32_t>(start) / 2 + offset,
                  count, Param(chip.readEepromParam1), Param(chip.readEepromParam2),
                  buffer + 2 * offset, length - 2 * offset, "USBDSPICDriver::ReadEEDATA");
        offset += count;
    }
}

void USBDSPICDriver::ReadCONFIG(int length, int start, std::uint8_t* buffer,
                                const ParseCsvFile& chip)
{
    // 48 image bytes stand for 12 words, or 24 data bytes.
    const int count = length / 2;
    // The area is read with a single request, so anything larger than one reply can carry is
    // refused before the board is asked.
    if (count > kMaxPacket - kHeaderSize) {
        CORVANE_FAIL_DETAIL(31, "USBDSPICDriver::ReadCONFIG",
                            "a configuration area of " + std::to_string(length / kSlot) +
                                " words does not fit one packet (at most 27)");
    }
    ReadWords(DspicBootloader::ReadConfig, static_cast<std::uint32_t>(start) / 2, count,
              Param(chip.readConfigParam1), Param(chip.readConfigParam2), buffer, length,
              "USBDSPICDriver::ReadCONFIG");
}
