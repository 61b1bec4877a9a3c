/*
 * Drives a programmer board over two USB pipes to identify, erase, write, read and verify the PIC
 * in its socket. Packets go through Exchange, which pairs a packet with its reply; ICSP commands
 * leave their answer in lastReply_ for the next step to pick up. The chip flows open the pipes and
 * call QueryBoard first, because the board type it stores selects the entry and exit schemes. They
 * then load the chip's table data into chip_ and derive is18F_ from its name, which decides block
 * packets, masks and the configuration path. The scheme buffer is shared by the built-in schemes
 * and the script runner, so loading one replaces the other.
 */
#include "USB/drivers/USBPPPDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ProgramBlock.h"
#include "USB/drivers/PPPScriptRunner.h"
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
#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "USB/transport/MPUSB.h"
#include "UserProgram.h"
#include "scripts/AsciiCase.h"

namespace {

using namespace ProgrammerBoard;

constexpr int kKind = 9;
constexpr const char* kProductId = "0020";
constexpr const char* kIdText = "vid_12bf&pid_0020";
constexpr const char* kPipeName = "\\MCHP_EP1";
constexpr int kOpenSettleMs = 50;
constexpr int kAfterReplyMs = 1;
constexpr int kBeforeEepromMs = 100;
constexpr int kSendTimeoutMs = 1000;
constexpr int kReceiveTimeoutMs = 5000;

// Supply limits: the reading below which the board has no power, the lower limits of the two
// board types, the reading above which a warning is given, and the factor of the scaled reading.
constexpr double kNoPower = 5.0;
constexpr double kLowerLimitType1 = 150.0;
constexpr double kLowerLimitType2 = 74.0;
constexpr double kHighSupply = 227.0;
// A board-configuration code of 7 or more marks the supply reading as one to be multiplied by the
// factor below.
constexpr int kScaledCode = 7;
constexpr double kScaleFactor = 3.517006802721089;

// Detection: an identifier in this range names a chip; the board-variant query answers below
// kNoIdentifier when it read one.
constexpr int kIdentifierLimit = 0x3FE0;
// Values from 0x3FE0 up to this one are not accepted as identifiers, so detection goes on to the
// next method.
constexpr int kNoIdentifier = 0x3FFF;
constexpr std::uint32_t kPic18DeviceId = 0x3FFFFE;
constexpr std::uint32_t kPic18Config = 0x300000;
constexpr int kPic18ConfigBytes = 14;
// Increments from the configuration address 0x2000 to the device id (0x2006) and to the
// configuration word (0x2007).
constexpr int kStepsToDeviceId = 6;
constexpr int kStepsToConfigWord = 7;
constexpr int kFamily16 = 16;
constexpr int kFamily18 = 18;
// Low byte 0x64 (100) and high byte 0x05 are both nonzero, so the class 4 defaults in SendCommand
// would replace neither.
constexpr std::uint16_t kConfigProgrammingWait = 0x0564;

// This class reports kind 9, so the variant path in detection is reached only through a derived
// class that overrides GetBoardType.
bool IsBoardVariant(int kind)
{
    return kind == 18 || kind == 19;
}

// Only the low four bits count, so a caller shifts the byte right by 4 to get its first digit.
char Hex(std::uint8_t value)
{
    return "0123456789abcdef"[value & 0xF];
}

}  // namespace

USBPPPDriver::USBPPPDriver() = default;

// Closes the pipes without the supply switching that Close does: a virtual call from here would
// reach this class's empty SetTargetPower and not a derived one.
USBPPPDriver::~USBPPPDriver()
{
    MPUSBClose(writePipe_);
    MPUSBClose(readPipe_);
}

std::unique_ptr<USBDevice> USBPPPDriver::CreateInstance() const
{
    return std::make_unique<USBPPPDriver>();
}

int USBPPPDriver::GetBoardType()
{
    return kKind;
}

void USBPPPDriver::GetOptionalAreas(bool* hasEeprom, bool* hasConfig)
{
    *hasEeprom = true;
    *hasConfig = true;
}

bool USBPPPDriver::Open()
{
    // Old handles are released first, so the operations can call Open again on a driver that is
    // already open.
    MPUSBClose(writePipe_);
    MPUSBClose(readPipe_);
    // The last argument gives the direction: 0 opens the pipe for writing, 1 for reading. Both
    // must succeed, since a packet without a readable reply is of no use here.
    writePipe_ = MPUSBOpen(Info().devicePath, kIdText, kPipeName, 0);
    readPipe_ = MPUSBOpen(Info().devicePath, kIdText, kPipeName, 1);
    CurrentDeviceBus().Clock().SleepMs(kOpenSettleMs);
    return writePipe_.IsValid() && readPipe_.IsValid();
}

bool USBPPPDriver::IsOpen()
{
    return writePipe_.IsValid() && readPipe_.IsValid();
}

void USBPPPDriver::Close()
{
    // The supply is switched off while the pipes can still carry the packet for it; after the
    // handles are closed no board could be told.
    if (writePipe_.IsValid() && readPipe_.IsValid()) {
        SetTargetPower(false);
    }
    MPUSBClose(writePipe_);
    MPUSBClose(readPipe_);
}

bool USBPPPDriver::FindDevice(int index)
{
    // The index counts only interfaces whose product id matches. In a hardware id such as
    // USB\VID_12BF&PID_0020 the four product digits start at position 17, counted from 0.
    const auto device =
        NthMatchingInterface(InterfaceClass::MchpPipe, index, [](const DeviceInfo& d) {
            return EqualsIgnoringCase(HardwareIdField(d.hardwareId, 17), kProductId);
        });
    if (!device) {
        return false;
    }
    // Open takes the device path from Info, so a device has to be found before it can be opened.
    TakeInterface(Info(), *device);
    Info().kind = kKind;
    return true;
}

// --- the packet layer ---------------------------------------------------------------------

void USBPPPDriver::SendPacket(const std::uint8_t* packet, int length, int timeoutMs)
{
    // A closed pipe and a failed transfer both raise failure 6; the detail text tells them apart.
    if (!IsOpen()) {
        CORVANE_FAIL_DETAIL(6, "USBPPPDriver::SendPacket", "the pipes are not open");
    }
    if (!MPUSBWrite(writePipe_, packet, length, nullptr, timeoutMs)) {
        CORVANE_FAIL_DETAIL(6, "USBPPPDriver::SendPacket", writePipe_.LastTransferDetail());
    }
}

void USBPPPDriver::ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs)
{
    if (!IsOpen()) {
        CORVANE_FAIL_DETAIL(6, "USBPPPDriver::ReceivePacket", "the pipes are not open");
    }
    // The caller's length is changed only after a successful read, so it still holds the requested
    // size when this throws.
    int received = 0;
    if (!MPUSBRead(readPipe_, buffer, *length, &received, timeoutMs)) {
        CORVANE_FAIL_DETAIL(6, "USBPPPDriver::ReceivePacket", readPipe_.LastTransferDetail());
    }
    *length = received;
    // A short pause after a reply keeps the next packet from following it at once.
    CurrentDeviceBus().Clock().SleepMs(kAfterReplyMs);
}

// Empty here so that the flows can call it at fixed points, after opening and before the pipes
// close, whether or not the board has a switch.
void USBPPPDriver::SetTargetPower(bool) {}

void USBPPPDriver::Exchange(std::span<const std::uint8_t> packet, std::uint8_t* reply,
                            int replyLength, int needed)
{
    // An answer still on its way from an earlier packet would be read as the answer to this one,
    // so it is drained before anything is sent.
    if (replyOverdue_) {
        DiscardLateReply();
    }
    SendPacket(packet.data(), static_cast<int>(packet.size()), kSendTimeoutMs);
    // Bytes a short reply does not fill read as 0, not as leftovers. This matters for callers that
    // leave needed at 0 and so accept a reply of any length.
    std::memset(reply, 0, kPacketSize);
    int length = replyLength;
    try {
        ReceivePacket(reply, &length, kReceiveTimeoutMs);
    } catch (const CorvaneException&) {
        // The board may still answer: that reply must not be taken for the next packet's.
        replyOverdue_ = true;
        throw;
    }
    if (length == 0) {
        // None came in time (the WinUSB boards' transport raises nothing): it may still come.
        replyOverdue_ = true;
    }
    // A reply without the bytes it is read for would be taken as zeros: a read-back of zeros,
    // a chip id of 0. That is no answer.
    if (length < needed) {
        // Names the packet by its first byte in two hex digits, for example "reply to packet 0x14:
        // 2 of 4 bytes".
        std::string detail = "reply to packet 0x";
        detail += Hex(packet[0] >> 4);
        detail += Hex(packet[0]);
        detail += ": " + std::to_string(length) + " of " + std::to_string(needed) + " bytes";
        CORVANE_FAIL_DETAIL(6, "USBPPPDriver::Exchange", detail);
    }
}

void USBPPPDriver::DiscardLateReply()
{
    // Cleared before reading, so one overdue reply costs at most one extra wait. ReceivePacket is
    // called directly because Exchange would come back here.
    replyOverdue_ = false;
    // A reply that comes at all comes within one reply time-out; none coming is no failure.
    const int lastFailure = LastFailureCode;
    try {
        Buffer late;
        int length = kPacketSize;
        ReceivePacket(late.data(), &length, kReceiveTimeoutMs);
    } catch (const CorvaneException&) {
        // An absent late reply is expected, so the failure code seen before the attempt is put
        // back and a caller does not find this time-out as the last failure.
        LastFailureCode = lastFailure;
    }
}

// --- ICSP ---------------------------------------------------------------------------------

void USBPPPDriver::SendCommand(int commandWord, std::uint32_t operand)
{
    // A command word is a 3-bit class above a 6-bit code, so 0x1FF is the largest; a larger one
    // would have its class misread by the switch below.
    if (commandWord < 0 || commandWord > 0x1FF) {
        CORVANE_FAIL_DETAIL(41, "USBPPPDriver::SendCommand",
                            "command word " + std::to_string(commandWord) + " is not 9 bits");
    }
    // For example 0x1C4 splits into class 7 (0x1C4 >> 6) and code 4, and goes out as a PIC18 write
    // with code 4. Only the low 16 bits of the operand are used.
    const int code = commandWord & 0x3F;
    std::uint8_t low = operand & 0xFF;
    std::uint8_t high = (operand >> 8) & 0xFF;
    int kind = 0;
    int sent = code;
    switch (commandWord >> 6) {
        case 0:
            kind = BoardCommand;
            break;
        case 1:
            kind = Pic16Command;
            break;
        case 2:
            kind = Pic16Read;
            break;
        case 3:
            kind = Pic16Load;
            break;
        // The programming wait replaces the code with a fixed one and takes its two parameters
        // from the operand. A zero byte means the default: operand 0 sends high 1 and low 10,
        // while 0x0564 goes through as 5 and 100.
        case 4:
            kind = BoardCommand;
            sent = kProgrammingWaitCode;
            high = high == 0 ? 1 : high;
            low = low == 0 ? 10 : low;
            break;
        case 5:
            CORVANE_FAIL_DETAIL(41, "USBPPPDriver::SendCommand",
                                "command word " + std::to_string(commandWord) +
                                    " is of class 5, which the board does not have");
        // PIC18 serial commands are 4 bits wide, so the upper two bits of the code are dropped
        // here and in the write case.
        case 6:
            kind = Pic18Read;
            sent = code & 0xF;
            break;
        // The range check above leaves only class 7 for this branch.
        default:
            kind = Pic18Write;
            sent = code & 0xF;
            break;
    }
    // The operand goes low byte first, and the six bytes after it stay zero.
    IcspTransfer(kind, sent, {low, high, 0, 0, 0, 0, 0, 0});
}

// Class and code go in bytes 2 and 3 and the operand starts at byte 5; byte 4 stays zero from the
// initialisation.
void USBPPPDriver::IcspTransfer(int kind, int code, const std::array<std::uint8_t, 8>& operand)
{
    Buffer packet{};
    packet[0] = Icsp;
    packet[1] = 0x08;
    packet[2] = static_cast<std::uint8_t>(kind);
    packet[3] = static_cast<std::uint8_t>(code);
    std::copy(operand.begin(), operand.end(), packet.begin() + 5);
    Buffer reply;
    // The full reply is demanded, so a short one raises before lastReply_ is touched and the
    // previous answer stays in place.
    Exchange({packet.data(), kIcspPacketLength}, reply.data(), kIcspReplyLength, kIcspReplyLength);
    // Bytes 2 to 9 of the reply become the stored answer. The next transfer overwrites them, so a
    // read's result must be taken before another command is sent.
    std::copy(reply.begin() + 2, reply.begin() + 10, lastReply_.begin());
}

// Low byte first: stored bytes 0x34 0x12 give 0x1234.
std::uint16_t USBPPPDriver::LastReplyWord() const
{
    return static_cast<std::uint16_t>(lastReply_[0] | (lastReply_[1] << 8));
}

// Has the PIC18 core run three pairs of instructions: MOVLW loads one address byte into W, and
// MOVWF stores it in TBLPTRU, TBLPTRH or TBLPTRL. For 0x3FFFFE the literals are 0x3F, 0xFF and
// 0xFE. W is overwritten on the way.
void USBPPPDriver::SetTablePointer(std::uint32_t address)
{
    SendCommand(CoreInstruction, 0x0E00 | ((address >> 16) & 0xFF));
    SendCommand(CoreInstruction, 0x6EF8);
    SendCommand(CoreInstruction, 0x0E00 | ((address >> 8) & 0xFF));
    SendCommand(CoreInstruction, 0x6EF7);
    SendCommand(CoreInstruction, 0x0E00 | (address & 0xFF));
    SendCommand(CoreInstruction, 0x6EF6);
}

// Loading the configuration puts the chip's address at 0x2000, and six increments bring it to
// 0x2006. The increment only moves forward, so the load has to come first on each call.
std::uint16_t USBPPPDriver::ReadPic16DeviceId()
{
    SendCommand(LoadConfiguration, 0x3FFF);
    for (int i = 0; i < kStepsToDeviceId; ++i) {
        SendCommand(IncrementAddress, 0);
    }
    SendCommand(ReadProgramData, 0);
    return LastReplyWord();
}

// --- schemes and programming mode ----------------------------------------------------------

void USBPPPDriver::LoadBuiltInScheme(SchemeKind which, int boardType)
{
    // A pair without a built-in scheme, such as exit for type 2 or either one for type 0, leaves
    // this span empty and so sets the length to 0. Older bytes may remain in the buffer, but only
    // schemeLength_ bytes are ever uploaded.
    std::span<const std::uint8_t> bytes;
    if (which == SchemeKind::Entry && boardType == 1) {
        bytes = kEntrySchemeType1;
    } else if (which == SchemeKind::Entry && boardType == 2) {
        bytes = kEntrySchemeType2;
    } else if (which == SchemeKind::Exit && boardType == 1) {
        bytes = kExitSchemeType1;
    }
    std::copy(bytes.begin(), bytes.end(), scheme_.begin());
    schemeLength_ = static_cast<int>(bytes.size());
}

void USBPPPDriver::AppendSchemeByte(std::uint8_t value, const std::string& schemeName)
{
    // Checked before the store, so a full buffer is left unchanged and an upload always fits its
    // packet.
    if (schemeLength_ >= kMaxSchemeBytes) {
        CORVANE_FAIL_DETAIL(41, "USBPPPDriver::AppendSchemeByte",
                            "scheme \"" + schemeName + "\" is longer than " +
                                std::to_string(kMaxSchemeBytes) + " bytes");
    }
    scheme_[static_cast<std::size_t>(schemeLength_++)] = value;
}

void USBPPPDriver::UploadScheme(int slot)
{
    Buffer packet{};
    // The qualifier is needed because inside the class the plain name means this method, not the
    // packet code.
    packet[0] = ProgrammerBoard::UploadScheme;
    packet[1] = static_cast<std::uint8_t>(schemeLength_);
    packet[2] = static_cast<std::uint8_t>(slot);
    std::copy_n(scheme_.begin(), schemeLength_, packet.begin() + kSchemeHeader);
    Buffer reply;
    // Only the header and the used part of the scheme are sent. With needed left at 0 a short
    // acknowledgement is accepted; a failed transfer still raises.
    Exchange({packet.data(), static_cast<std::size_t>(schemeLength_ + kSchemeHeader)},
             reply.data(), kAckReplyLength);
}

void USBPPPDriver::SendProgModePacket(bool enter)
{
    // Cleared before the packet goes out, so the flag is down even if the exchange fails. Entering
    // does not set it: only the supply check in SetProgMode does.
    if (!enter) {
        progModeActive_ = false;
    }
    const std::uint8_t packet[] = {enter ? EnterProgMode : LeaveProgMode};
    Buffer reply;
    Exchange(packet, reply.data(), kAckReplyLength);
}

void USBPPPDriver::EnterProgrammingMode()
{
    // Relies on boardType_ from QueryBoard. Before that it is 0, no scheme is found, and only the
    // enter packet is sent.
    LoadBuiltInScheme(SchemeKind::Entry, boardType_);
    if (schemeLength_ > 0) {
        UploadScheme(kEntrySlot);
    }
    SendProgModePacket(true);
}

void USBPPPDriver::LeaveProgrammingMode()
{
    // The scheme must be in its slot before the leave packet. Unlike entry, an empty scheme is
    // uploaded too, so for type 2 the slot receives a packet with length 0.
    LoadBuiltInScheme(SchemeKind::Exit, boardType_);
    UploadScheme(kExitSlot);
    SendProgModePacket(false);
}

// --- board query and detection --------------------------------------------------------------

int USBPPPDriver::QueryBoard()
{
    const std::uint8_t packet[] = {Supply};
    Buffer reply;
    // Three bytes are required because the reading is the third; without them a missing reply
    // would look like a board with no power.
    Exchange(packet, reply.data(), kSupplyReplyLength, 3);
    SetProgMode(&boardType_, reply[2]);
    return boardType_;
}

// Board type and voltage are stored before the limits are tested, so they are kept even when a
// check fails. The flag is set only after all the checks have passed.
void USBPPPDriver::SetProgMode(int* boardType, double reading)
{
    const std::uint8_t packet[] = {BoardConfig};
    Buffer reply;
    Exchange(packet, reply.data(), kBoardConfigReplyLength, 4);
    *boardType = reply[2] != 0 ? 1 : 2;
    const double lowerLimit = *boardType == 1 ? kLowerLimitType1 : kLowerLimitType2;
    // For a scaled board of type 2 a raw 21 becomes 73.9 and fails the limit of 74, while 22
    // becomes 77.4 and passes. A raw 65 becomes 228.6 and draws the high-supply warning.
    if (reply[3] >= kScaledCode) {
        reading *= kScaleFactor;
    }
    boardVoltage_ = reading;
    // A send queries the board twice (the chip id, then the write): one line is enough.
    const auto listed = [](const Warning& w) { return w.code == 42; };
    if (reading > kHighSupply && std::none_of(WarningList.begin(), WarningList.end(), listed)) {
        AddWarning(42, "Board Voltage too high");
    }
    // Tested before the lower limit, since a reading of 4 is below both and would otherwise be
    // reported as a low supply (43) instead of a missing one (44).
    if (reading < kNoPower) {
        CORVANE_FAIL(44, "USBPPPDriver::SetProgMode");
    }
    if (reading < lowerLimit) {
        CORVANE_FAIL(43, "USBPPPDriver::SetProgMode");
    }
    progModeActive_ = true;
}

void USBPPPDriver::DetectChipId(int* id, int* family)
{
    *id = 0;
    *family = 0;
    // Evaluated afresh at each use, after each attempt has stored its value: 1 to 0x3FDF counts as
    // identified, while 0 and 0x3FE0 upwards do not.
    const auto identified = [&] { return *id > 0 && *id < kIdentifierLimit; };
    const bool variant = IsBoardVariant(GetBoardType());
    Buffer reply;
    // Tries the board's own query first where there is one, then the 14-bit read, then the PIC18
    // read, and stops at the first accepted identifier. The target must already be in programming
    // mode.
    if (variant) {
        const std::uint8_t query[] = {ChipIdQuery, 0x06, 0x80};
        Exchange(query, reply.data(), kChipIdReplyLength, kChipIdReplyLength);
        // The identifier arrives low byte first: bytes 0x60 and 0x0A give 0x0A60.
        const int value = reply[1] + 256 * reply[2];
        *id = value;
        // A value between 0x3FE0 and 0x3FFE gets family 16 here but is not accepted, so the direct
        // read below still runs.
        if (value < kNoIdentifier) {
            *family = value != 0 ? kFamily16 : 0;
        } else {
            const std::uint8_t followUp[] = {ChipIdFollowUp, 0x00};
            Exchange(followUp, reply.data(), kFollowUpReplyLength);
            *family = kFamily16;
        }
    }
    if (identified()) {
        return;
    }
    if (variant) {
        // Leaving and entering again gives the direct reads a fresh programming-mode session after
        // the board's own query.
        SendProgModePacket(false);
        SendProgModePacket(true);
    }
    *id = ReadPic16DeviceId();
    if (*id > 0) {
        *family = kFamily16;
    }
    if (identified()) {
        return;
    }
    // A PIC18 keeps its device id in two bytes at 0x3FFFFE and 0x3FFFFF; the post-increment read
    // moves the pointer from the first to the second.
    SetTablePointer(kPic18DeviceId);
    SendCommand(TableReadPostInc, 0);
    // The low four bits of the first byte are masked out, as they belong to the silicon revision
    // and would defeat the table look-up. Bytes 0x47 and 0x12 give 0x40 + 0x1200 = 0x1240.
    const int low = LastReplyWord();
    SendCommand(TableReadPostInc, 0);
    const int high = LastReplyWord();
    *id = (low & 0xF0) + (high << 8);
    if (*id > 0) {
        *family = kFamily18;
    }
}

// --- block packets ----------------------------------------------------------------------------

std::uint8_t USBPPPDriver::FamilyByte() const
{
    // Depends on SetIs18F having run for the current chip; until then the flag is false and the
    // 14-bit family is sent.
    return is18F_ ? kFamilyPic18 : kFamily14Bit;
}

void USBPPPDriver::WriteFlashBlock(const std::uint8_t* data)
{
    // The packet carries no address, so a block lands wherever the board currently stands. The
    // caller must supply a full block of readable bytes, padded if its data is shorter.
    Buffer packet{};
    packet[0] = WriteFlash;
    packet[1] = kBlockBytes;
    std::copy_n(data, kBlockBytes, packet.begin() + kBlockHeader);
    Buffer reply;
    Exchange({packet.data(), static_cast<std::size_t>(kBlockReplyLength)}, reply.data(),
             kBlockReplyLength);
}

void USBPPPDriver::ReadFlashBlock(std::uint8_t* data)
{
    const std::uint8_t packet[] = {ReadFlash, kBlockBytes, FamilyByte(), 0, 0};
    Buffer reply;
    // The whole block is required, because a short reply would otherwise pass its zero fill off as
    // memory contents.
    Exchange(packet, reply.data(), kBlockReplyLength, kBlockReplyLength);
    std::copy_n(reply.begin() + kBlockHeader, kBlockBytes, data);
}

void USBPPPDriver::ReadEepromBlock(std::uint8_t* data)
{
    const std::uint8_t packet[] = {ReadEeprom, kBlockBytes, FamilyByte(), 0, 0};
    Buffer reply;
    Exchange(packet, reply.data(), kBlockReplyLength, kBlockReplyLength);
    std::copy_n(reply.begin() + kBlockHeader, kBlockBytes, data);
}

// --- operations -------------------------------------------------------------------------------

void USBPPPDriver::Wait(DeviceHost* host, int milliseconds)
{
    if (host) {
        host->PumpWait(milliseconds);
    } else {
        CurrentDeviceBus().Clock().SleepMs(milliseconds);
    }
}

void USBPPPDriver::OpenOrFail(const char* function)
{
    if (!Open()) {
        CORVANE_FAIL(17, function);
    }
}

void USBPPPDriver::RequireChip(DeviceHost* host, const char* function)
{
    // Checked before the callers use the host for the table and chip names, so they need no null
    // test of their own.
    if (!host || host->selectedChipName().empty()) {
        CORVANE_FAIL_DETAIL(51, function,
                            "the board programs the chip in its socket: name it (-chip NAME, or "
                            "the chip list)");
    }
}

void USBPPPDriver::SetIs18F()
{
    // Matches the first three characters without regard to case, so 18F2520 and 18f2520 both
    // qualify and 16F877 does not. Call it again whenever chip_ changes, because packets, masks
    // and the image split follow this flag.
    is18F_ = chip_.chipName.size() >= 3 && AsciiCase::Equal(chip_.chipName.substr(0, 3), "18F");
}

void USBPPPDriver::HoldInProgramming()
{
    // After a leave packet the flag is down and nothing is sent until another supply check has
    // passed.
    if (progModeActive_) {
        SendProgModePacket(true);
    }
}

int USBPPPDriver::ReportBoardVersion(std::string* text)
{
    OpenOrFail("USBPPPDriver::ReportBoardVersion");
    const std::uint8_t packet[] = {Version};
    Buffer reply;
    Exchange(packet, reply.data(), kVersionReplyLength, kVersionReplyLength);
    char version[64];
    // Reply bytes 1 to 4 are printed in decimal, for example "version = 1 : 2 : 3 : 4". The
    // longest text has 31 characters and fits the buffer.
    std::snprintf(version, sizeof version, "version = %d : %d : %d : %d", reply[1], reply[2],
                  reply[3], reply[4]);
    *text = version;
    return 1;
}

int USBPPPDriver::LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                               const std::string& chipName)
{
    // An empty name leaves the chip data as it was and still returns 1.
    if (!chipName.empty()) {
        chip->LookupChip(tableFile, chipName, std::string(), 0, 1);
        // The sizes from the table later set loop limits and buffer lengths, so they are checked
        // as soon as they are loaded.
        chip->RequirePlausibleMemory();
    }
    return 1;
}

void USBPPPDriver::AdjustReadArea(int area, int*, int* length)
{
    SetIs18F();
    // Seven configuration words, for example, become 14 bytes.
    if (area == ReadAreaConfig) {
        *length *= 2;
    }
}

void USBPPPDriver::CheckChipID(int* chipId, int* family)
{
    OpenOrFail("USBPPPDriver::CheckChipID");
    SetTargetPower(true);
    QueryBoard();
    SendProgModePacket(true);
    EnterProgrammingMode();
    DetectChipId(chipId, family);
    // Identifier and supply reading are also kept in the device info, where SettleChip later takes
    // the identifier from.
    Info().chipId = *chipId;
    Info().analogueValue = boardVoltage_;
    LeaveProgrammingMode();
}

int USBPPPDriver::Execute(int)
{
    OpenOrFail("USBPPPDriver::Execute");
    SetIs18F();
    SetTargetPower(true);
    // Even to leave programming mode the board must be queried first, because the exit scheme
    // depends on the board type.
    QueryBoard();
    LeaveProgrammingMode();
    return 1;
}

void USBPPPDriver::SettleChip(DeviceHost* host)
{
    // Looks the detected identifier up in the chip table and lets the user settle a missing or
    // differing result. WriteChip must have stored the identifier and family before this runs.
    const std::string selected = host->selectedChipName();
    const std::string table = host->chipTableName();
    std::string detected;
    try {
        ParseCsvFile lookup;
        detected = lookup.LookupChip(table, selected, std::to_string(Info().chipId),
                                     detectedFamily_, 2);
    } catch (const CorvaneException& failure) {
        if (failure.code == 28) {
            const std::string text =
                "The chip could not be detected. Click 'OK' to use the specified chip (" +
                selected + ")";
            if (host->ShowMessageBox(text, MessageBoxButtons::OkCancel,
                                     MessageBoxIcon::Question) != MessageBoxResult::Ok) {
                CORVANE_FAIL(52, "USBPPPDriver::WriteChip");
            }
            // Accepting the specified chip makes both names equal, so the mismatch prompt below is
            // skipped.
            detected = selected;
        }
    }
    if (detected == selected) {
        return;
    }
    const std::string text =
        "The chip detected does not match the device specified. Use detected chip?\r\n"
        "   Select 'Yes' to use device on the board: " +
        detected + "\r\n   Select 'No' to use device specified: " + selected + "\r\n";
    switch (host->ShowMessageBox(text, MessageBoxButtons::YesNoCancel, MessageBoxIcon::Question)) {
        case MessageBoxResult::Yes:
            // The table data is loaded before the host's selection changes, so a failed look-up
            // leaves the selected name as it was.
            LoadChipData(&chip_, table, detected);
            host->setSelectedChipName(detected);
            break;
        // The data WriteChip loaded for the specified chip is still in chip_ and stays in use.
        case MessageBoxResult::No:
            break;
        default:
            CORVANE_FAIL(52, "USBPPPDriver::WriteChip");
    }
}

void USBPPPDriver::AutoErase(int boardType, DeviceHost* host, const ParseCsvFile& chip)
{
    if (!IsOpen()) {
        CORVANE_FAIL(17, "USBPPPDriver::AutoErase");
    }
    LoadBuiltInScheme(SchemeKind::Entry, boardType);
    // The entry scheme is placed in its slot ahead of the erase script. A type without a scheme
    // skips the upload, as in EnterProgrammingMode.
    if (schemeLength_ > 0) {
        UploadScheme(kEntrySlot);
    }
    HoldInProgramming();
    ProcessScript(0, chip, host);
}

void USBPPPDriver::ProcessScript(int section, const ParseCsvFile& chip, DeviceHost* host)
{
    try {
        // The runner works through this driver's own ICSP and scheme methods and takes the data to
        // write from writeContext_, so that must be split before sections 1 to 3 run.
        PPPScriptRunner(*this, chip, writeContext_, host).ProcessScript(section);
    } catch (const CorvaneException& failure) {
        // Stopped between two steps (a Cancel): the target leaves programming mode.
        if (failure.code == kCancelledFailure && host && host->Cancel().Requested()) {
            LeaveProgrammingMode();
        }
        throw;
    }
}

void USBPPPDriver::StopPoint(DeviceHost* host)
{
    if (host && host->Cancel().Requested()) {
        // The leave packets go first because CancelPoint raises the stop, and nothing after it
        // would run.
        LeaveProgrammingMode();
        host->CancelPoint();
    }
}

int USBPPPDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    OpenOrFail("USBPPPDriver::WriteChip");
    RequireChip(host, "USBPPPDriver::WriteChip");
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBPPPDriver::WriteChip");
    }
    // The specified chip is loaded before detection because the address check needs its family;
    // SettleChip may load another one later.
    LoadChipData(&chip_, host->chipTableName(), host->selectedChipName());
    // Data above every memory the chip's family has cannot be meant for it: refused before
    // the board is touched and before the image is split.
    FlashRange(0, chip_.FamilyAddressEnd(), "the " + chip_.chipName + "'s family has the addresses")
        .RequireInside(*program, 18, "USBPPPDriver::WriteChip");
    SetTargetPower(true);
    QueryBoard();

    EnterProgrammingMode();
    int id = 0;
    DetectChipId(&id, &detectedFamily_);
    Info().chipId = id;
    Info().analogueValue = boardVoltage_;
    // Programming mode is left before SettleChip, which may wait for an answer from the user.
    LeaveProgrammingMode();
    SettleChip(host);
    // Must follow SettleChip, since accepting the detected chip can change the family that the
    // split and the write depend on.
    SetIs18F();

    // The split refers to the image's blocks: it must not outlive this write.
    struct ClearOnExit {
        WriteContext& context;
        ~ClearOnExit() { context.Clear(); }
    } clearOnExit{writeContext_};
    // The returned total becomes the range of the progress display.
    const int total = writeContext_.Split(*program, chip_, is18F_);
    const FlashRange programMemory(0, chip_.programSize,
                                   "the " + chip_.chipName + "'s program memory is");
    writeContext_.WarnNotWritten(chip_, is18F_);
    // The blocks of program memory, configuration and EEPROM go whole: none of them is no
    // write at all, and the chip is not erased.
    std::uint64_t sending = writeContext_.configBlock ? writeContext_.configBlock->length : 0;
    for (const ProgramBlock* block : writeContext_.programList) {
        sending += block->length;
    }
    for (int b = 0; b < writeContext_.eepromBlockCount; ++b) {
        sending += writeContext_.eepromBlocks[static_cast<std::size_t>(b)]->length;
    }
    PlanWrite("USBPPPDriver::WriteChip", sending, writeContext_.notWritten, programMemory.Text());
    host->Progress().SetRange(0, total);
    host->Progress().SetPos(0);

    // The erase comes only after the image, supply, chip choice and plan have passed, so a refusal
    // up to here leaves the old contents in place.
    AutoErase(boardType_, host, chip_);

    // Program memory, configuration and EEPROM each get their own programming-mode session, so a
    // script starts from a fresh entry and not from where the last one stopped.
    EnterProgrammingMode();
    ProcessScript(1, chip_, host);
    LeaveProgrammingMode();

    if (writeContext_.configBlock) {
        EnterProgrammingMode();
        // PIC18 configuration bytes are written by built-in code; for the 14-bit family the chip's
        // script does it.
        if (is18F_) {
            Write18FConfig(*writeContext_.configBlock);
        } else {
            ProcessScript(2, chip_, host);
        }
        LeaveProgrammingMode();
    }

    if (writeContext_.eepromBlockCount != 0) {
        EnterProgrammingMode();
        Wait(host, kBeforeEepromMs);
        ProcessScript(3, chip_, host);
        LeaveProgrammingMode();
    }

    // Verification comes last, after the configuration, so code protection may already be active;
    // ReportFlashDifference allows for that.
    EnterProgrammingMode();
    VerifyFlash(chip_.programSize);
    host->Progress().SetPos(0);
    return 1;
}

KeptBits USBPPPDriver::ProgramWordBits() const
{
    // A 14-bit program word keeps 6 bits of its high (odd) byte.
    const std::uint8_t high = is18F_ ? 0xFF : 0x3F;
    // Even addresses hold the low byte and compare in full. At an odd address of a 14-bit chip
    // 0xFF and 0x3F count as equal, since the upper two bits do not exist.
    return [high](std::uint64_t address) { return address % 2 == 0 ? std::uint8_t{0xFF} : high; };
}

void USBPPPDriver::VerifyFlash(std::uint32_t programSize)
{
    const KeptBits kept = ProgramWordBits();
    // The board reads program memory from its start; reading stops after the last block
    // written, since nothing above it is compared.
    const std::uint64_t end =
        std::min<std::uint64_t>(programSize, writeContext_.highestAddress + 1);
    const ProgramBlock* page = nullptr;
    int pageCounter = 0;
    // With the highest written address at 0x105 the end is 0x106, so offsets 0 to 0x100 are read:
    // nine blocks of 32 bytes.
    for (std::uint64_t offset = 0; !writeContext_.programList.empty() && offset < end;
         offset += kBlockBytes) {
        // The image block is looked up once per eight reads, that is per 256 bytes, and reused in
        // between. This relies on the split producing blocks that follow 256-byte pages.
        if (pageCounter == 0) {
            page = writeContext_.ProgramBlockAt(offset);
        }
        std::array<std::uint8_t, kBlockBytes> data;
        // Read even where the image has no data, because the packet has no address and skipping
        // one would shift the following blocks.
        ReadFlashBlock(data.data());
        if (page) {
            for (int i = 0; i < kBlockBytes; ++i) {
                const std::uint64_t at = offset + static_cast<std::uint64_t>(i);
                // Bytes of the page that the image leaves out are expected in the erased state,
                // 0xFF.
                const std::uint8_t expected =
                    page->Contains(at) ? page->data()[at - page->start] : std::uint8_t{0xFF};
                const std::uint8_t read = data[static_cast<std::size_t>(i)];
                if (((read ^ expected) & kept(at)) != 0) {
                    ReportFlashDifference(at, expected & kept(at), read & kept(at), data);
                    // Reached only when the difference was turned into a warning; otherwise the
                    // report has already raised failure 20.
                    return;
                }
            }
        }
        pageCounter = (pageCounter + 1) % 8;
    }
}

void USBPPPDriver::ReportFlashDifference(std::uint64_t address, std::uint8_t expected,
                                         std::uint8_t read,
                                         const std::array<std::uint8_t, kBlockBytes>& block) const
{
    char text[160];
    // A code-protected chip reads its program memory as zeros. Only a write that set the
    // configuration (where the protection bits are) can have protected the chip; any other
    // difference is a fault on the way, and the chip does not hold the program.
    const bool zeros = std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
    if (zeros && writeContext_.configBlock) {
        // The address is rounded down to the start of its 32-byte block: a difference at 0x1A5 is
        // reported as 0x1A0.
        std::snprintf(text, sizeof text,
                      "Flash memory not verified - read as zeros from [%.6llx], as a chip whose "
                      "configuration sets code protection reads",
                      static_cast<unsigned long long>(address - address % kBlockBytes));
        AddWarning(20, text);
        return;
    }
    std::snprintf(text, sizeof text,
                  "program memory at [%.6llx] reads back 0x%.2x where 0x%.2x was written",
                  static_cast<unsigned long long>(address), read, expected);
    CORVANE_FAIL_DETAIL(20, "USBPPPDriver::VerifyFlash", text);
}

void USBPPPDriver::VerifyChip(UserProgram* program, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBPPPDriver::VerifyChip");
    }
    RequireChip(host, "USBPPPDriver::VerifyChip");
    LoadChipData(&chip_, host->chipTableName(), host->selectedChipName());
    SetIs18F();
    // Program memory as the write splits it, read from its start up to the last byte written
    // (the board reads program memory from address 0 on).
    WriteContext split;
    split.Split(*program, chip_, is18F_);
    // An image without program data has nothing to compare, so the board is not opened at all.
    if (split.programList.empty()) {
        return;
    }
    const auto length = static_cast<int>(
        std::min<std::uint64_t>(chip_.programSize, split.highestAddress + 1));
    std::vector<std::uint8_t> read(static_cast<std::size_t>(length));
    // ReadChip opens the pipes, enters programming mode, fills exactly this many bytes and closes
    // again, so no board state is needed beforehand.
    ReadChip(length, 0, read.data(), host, ReadAreaProgram);
    CheckReadBack(*program, 0, read.data(), read.size(), "USBPPPDriver::VerifyChip",
                  ProgramWordBits());
}

void USBPPPDriver::Write18FConfig(const ProgramBlock& configBlock)
{
    // The table gives the size in words. Bytes beyond the image's configuration block are written
    // as 0xFF.
    const int bytes = 2 * chip_.configSize;
    const auto byteAt = [&](int k) {
        return k < configBlock.length ? configBlock.data()[k] : std::uint8_t{0xFF};
    };
    // These BSF instructions set EEPGD, CFGS and WREN in EECON1, which directs table writes to
    // configuration memory and enables them. They must precede the first write.
    SendCommand(CoreInstruction, 0x8EA6);
    SendCommand(CoreInstruction, 0x8CA6);
    SendCommand(CoreInstruction, 0x84A6);
    for (int k = 0; k < bytes; k += 2) {
        const std::uint32_t address = kPic18Config + static_cast<std::uint32_t>(k);
        // A configuration byte is programmed singly, at its own address: even ones in the low half
        // of the word, odd ones in the high half, with 0xFF in the other half. Bytes 0x1F and 0x0F
        // at k = 2 send 0xFF1F to 0x300002 and 0x0FFF to 0x300003.
        SetTablePointer(address);
        SendCommand(TableWriteStartProgramming, 0xFF00 | byteAt(k));
        SendCommand(ProgrammingWait, kConfigProgrammingWait);
        SetTablePointer(address + 1);
        SendCommand(TableWriteStartProgramming, (byteAt(k + 1) << 8) | 0x00FF);
        SendCommand(ProgrammingWait, kConfigProgrammingWait);
    }
}

void USBPPPDriver::EraseChip(int, int, DeviceHost* host)
{
    OpenOrFail("USBPPPDriver::EraseChip");
    RequireChip(host, "USBPPPDriver::EraseChip");
    LoadChipData(&chip_, host->chipTableName(), host->selectedChipName());
    SetTargetPower(true);
    QueryBoard();
    // AutoErase needs open pipes and the board type, both provided by the calls above.
    AutoErase(boardType_, host, chip_);
    Close();
}

void USBPPPDriver::ReadBlocks(std::uint8_t command, int groups, int unitBytes,
                              std::uint8_t* buffer, int length, DeviceHost* host)
{
    int stored = 0;
    for (int group = 0; group < groups; ++group) {
        std::array<std::uint8_t, kBlockBytes> data;
        if (command == ReadFlash) {
            ReadFlashBlock(data.data());
        } else {
            ReadEepromBlock(data.data());
        }
        if (host) {
            host->Progress().Step();
        }
        // Checked before the block is stored, so a cancelled read does not add the block just
        // received.
        StopPoint(host);
        // A 14-bit-family EEPROM byte is one little-endian word of the image.
        for (std::uint8_t value : data) {
            // The value goes into the first byte of its unit and zeros into the rest: with two
            // bytes per unit, 0x41 0x42 becomes 41 00 42 00. The length test drops what the last
            // block holds beyond the caller's buffer.
            for (int b = 0; b < unitBytes && stored < length; ++b) {
                buffer[stored++] = b == 0 ? value : 0;
            }
        }
    }
}

int USBPPPDriver::ReadChip(int length, int, std::uint8_t* buffer, DeviceHost* host, int area)
{
    // Arguments are rejected before the pipes are opened. The start address is ignored: reading
    // begins at the start of the area.
    if (!buffer || length < 0 ||
        (area != ReadAreaEeprom && area != ReadAreaConfig && area != ReadAreaProgram)) {
        CORVANE_FAIL(19, "USBPPPDriver::ReadChip");
    }
    OpenOrFail("USBPPPDriver::ReadChip");
    // Without a selected chip the data loaded earlier stays in force, and with it the family used
    // below.
    if (host && !host->selectedChipName().empty()) {
        LoadChipData(&chip_, host->chipTableName(), host->selectedChipName());
    }
    SetIs18F();
    SetTargetPower(true);
    QueryBoard();
    EnterProgrammingMode();
    const auto step = [this, host] {
        if (host) {
            host->Progress().Step();
        }
        StopPoint(host);
    };
    // Rounds up to whole blocks: 32 units need one read, 33 need two, and 0 none.
    const auto groupsOf = [](int units) { return (units + kBlockBytes - 1) / kBlockBytes; };
    if (area == ReadAreaEeprom) {
        if (is18F_) {
            // Sent directly because code 0x46 needs seven bits; SendCommand would split it into
            // class 1 and code 6.
            IcspTransfer(BoardCommand, 0x46, {});
            ReadBlocks(ReadEeprom, groupsOf(length), 1, buffer, length, host);
        } else {
            // The image uses two bytes per EEPROM byte here, so a length of 256 means 128 bytes,
            // or four blocks.
            ReadBlocks(ReadEeprom, groupsOf(length / 2), 2, buffer, length, host);
        }
    } else if (area == ReadAreaConfig) {
        int stored = 0;
        if (is18F_) {
            SetTablePointer(kPic18Config);
            // All 14 bytes are read even for a shorter buffer; those beyond the length are
            // discarded.
            for (int i = 0; i < kPic18ConfigBytes; ++i) {
                SendCommand(TableReadPostInc, 0);
                if (stored < length) {
                    buffer[stored++] = lastReply_[0];
                }
                step();
            }
        } else {
            // Starts at 0x2000 and steps to the configuration word at 0x2007; the loop below then
            // reads a word and advances by one, storing the low byte first.
            SendCommand(LoadConfiguration, 0x3FFF);
            for (int i = 0; i < kStepsToConfigWord; ++i) {
                SendCommand(IncrementAddress, 0);
            }
            for (int i = 0; i < chip_.configSize; ++i) {
                SendCommand(ReadProgramData, 0);
                for (int b = 0; b < 2 && stored < length; ++b) {
                    buffer[stored++] = lastReply_[static_cast<std::size_t>(b)];
                }
                SendCommand(IncrementAddress, 0);
                step();
            }
        }
    } else {
        ReadBlocks(ReadFlash, groupsOf(length), 1, buffer, length, host);
    }
    // Ends the session by switching the target supply off, where the board can, and releasing the
    // pipes, so a further operation has to open them again.
    Close();
    return 1;
}
