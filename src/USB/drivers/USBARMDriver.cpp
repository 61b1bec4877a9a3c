/*
 * Talks to a board in its ARM bootloader over two bulk pipes: a command letter goes out, the board
 * answers with a one-byte prompt, and numbers are sent and acknowledged the same way. A write
 * flattens the program into one padded stream, checks where it will land, then sends the command,
 * the byte count and the data. A verify builds the same stream again and compares it with what the
 * board returns. FindDevice must come first, because opening uses the device path it stores. The
 * flag used_ links the calls: writing or reading sets it, and the destructor then starts the
 * board's program.
 */
#include "USB/drivers/USBARMDriver.h"

#include <cstring>
#include <vector>

#include "Files/HexText.h"
#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DataRanges.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/InterfaceSearch.h"
#include "USB/framework/ReadBackCheck.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/protocol/ArmBootloaderProtocol.h"
#include "UserProgram.h"

namespace {

using namespace ArmBootloader;

constexpr int kArmBoardKind = 8;
constexpr int kOpenSettleMs = 50;
// Wait after both pipes are opened, before the first command may be sent.
constexpr int kBlockPauseMs = 50;
// Wait after the last byte of a write, and after the destructor has sent the run command.
constexpr int kFinalPauseMs = 100;
// Upper bound on the transfers that one ReadBytes call joins together.
constexpr int kMaxReads = 5;
// The stream is sent in whole 256-byte pieces.
constexpr int kStreamUnit = 256;

// Waits through the host when there is one, otherwise on the bus clock, so callers need not test
// for a null host.
void Pause(DeviceHost* host, int milliseconds)
{
    if (host) {
        host->PumpWait(milliseconds);
    } else {
        CurrentDeviceBus().Clock().SleepMs(milliseconds);
    }
}

// Either prompt byte counts as acceptance; which of the two arrived is not passed on to the
// caller.
bool IsPrompt(std::uint8_t byte)
{
    return byte == Ready || byte == Done;
}

}  // namespace

USBARMDriver::~USBARMDriver()
{
    // A driver that wrote or read its board tells it to run its program; a board that is gone or
    // silent is no failure here. A driver that only found or listed the board leaves it in its
    // bootloader: after 'x' the board is its application and no longer answers, so a scan that
    // merely looked again must not send it away.
    if (used_) {
        // Execute can fail here and the exception is swallowed, so the failure code is saved and
        // put back: callers still see the code of the operation that really failed.
        const int lastFailure = LastFailureCode;
        try {
            // The pipes are usually closed by now, as WriteChip and VerifyChip close them, so
            // Execute opens them again. The argument 1 makes a failed open return 0 instead of
            // raising an error.
            Execute(1);
            CurrentDeviceBus().Clock().SleepMs(kFinalPauseMs);
        } catch (...) {
        }
        LastFailureCode = lastFailure;
    }
    Close();
}

std::unique_ptr<USBDevice> USBARMDriver::CreateInstance() const
{
    return std::make_unique<USBARMDriver>();
}

int USBARMDriver::GetBoardType()
{
    return kArmBoardKind;
}

void USBARMDriver::GetOptionalAreas(bool* hasEeprom, bool* hasConfig)
{
    *hasEeprom = false;
    *hasConfig = false;
}

// Takes the interface at position `index` among the matching ones and records it for Open. Nothing
// is opened or sent here, so a mere scan leaves used_ unset.
bool USBARMDriver::FindDevice(int index)
{
    const auto device = NthMatchingInterface(InterfaceClass::ArmPipe, index);
    if (!device) {
        return false;
    }
    TakeInterface(Info(), *device);
    return true;
}

// Calling this on an open driver is harmless and skips the settling wait. ReadChip, WriteChip and
// Execute all rely on that and call it without asking first.
bool USBARMDriver::Open()
{
    if (IsOpen()) {
        return true;
    }
    readPipe_ = PipeHandle::OpenFirstBulk(Info().devicePath, true);
    writePipe_ = PipeHandle::OpenFirstBulk(Info().devicePath, false);
    // Both directions are needed, since each command expects a reply. If only one pipe opened, it
    // is closed again so that no half-open state remains.
    if (!readPipe_.IsValid() || !writePipe_.IsValid()) {
        Close();
        return false;
    }
    CurrentDeviceBus().Clock().SleepMs(kOpenSettleMs);
    return true;
}

bool USBARMDriver::IsOpen()
{
    return readPipe_.IsValid() && writePipe_.IsValid();
}

void USBARMDriver::Close()
{
    readPipe_.Close();
    writePipe_.Close();
}

// Adds one millisecond per 25 bytes to the prompt timeout, in whole numbers: 256 bytes add 10 ms,
// fewer than 25 add nothing.
int USBARMDriver::DataTimeoutMs(int bytes)
{
    return kPromptTimeoutMs + bytes / 25;
}

// Reads the single byte that must follow each command and number. A missing byte and a wrong byte
// both fail with 6, but the detail differs: the pipe's last transfer for the first, the byte
// received plus `refused` for the second.
void USBARMDriver::ExpectPrompt(const char* function, const std::string& refused)
{
    std::uint8_t prompt = 0;
    const TransferResult result = readPipe_.Read(&prompt, 1, kPromptTimeoutMs);
    if (!result.ok() || result.transferred != 1) {
        CORVANE_FAIL_DETAIL(6, function, readPipe_.LastTransferDetail());
    }
    if (!IsPrompt(prompt)) {
        CORVANE_FAIL_DETAIL(6, function,
                            "prompt " + HexText::Number(prompt) + ", expected '>' or '#'" +
                                refused);
    }
}

// Sends one letter and waits for its prompt, so on return the board has accepted the command. It
// does not open the pipes itself: a closed driver fails with 17.
void USBARMDriver::SendCommand(std::uint8_t letter)
{
    if (!IsOpen()) {
        CORVANE_FAIL(17, "USBARMDriver::SendCommand");
    }
    const TransferResult written = writePipe_.Write(&letter, 1, kPromptTimeoutMs);
    if (!written.ok() || written.transferred != 1 || !IsOpen()) {
        CORVANE_FAIL_DETAIL(6, "USBARMDriver::SendCommand", writePipe_.LastTransferDetail());
    }
    ExpectPrompt("USBARMDriver::SendCommand");
}

// Sends the number in the protocol's byte form and waits for the prompt. `refused` is text added
// to the error when the board answers with something other than a prompt.
void USBARMDriver::SendInt(std::uint32_t value, const std::string& refused)
{
    if (!IsOpen()) {
        CORVANE_FAIL(6, "USBARMDriver::SendInt");
    }
    std::uint8_t number[kNumberSize];
    PutNumber(number, value);
    const TransferResult written = writePipe_.Write(number, kNumberSize, kPromptTimeoutMs);
    if (!written.ok() || written.transferred != kNumberSize) {
        CORVANE_FAIL_DETAIL(6, "USBARMDriver::SendInt", writePipe_.LastTransferDetail());
    }
    ExpectPrompt("USBARMDriver::SendInt", refused);
}

// Collects a reply that may come in several pieces and returns how many bytes arrived. It raises
// no error on a short reply, so the caller must compare the result with `count`.
int USBARMDriver::ReadBytes(std::uint8_t* buffer, int count)
{
    if (!IsOpen() || !buffer || count <= 0) {
        return 0;
    }
    int received = 0;
    for (int read = 0; read < kMaxReads && received < count; ++read) {
        const int missing = count - received;
        // Each pass asks only for the rest: if 200 of 512 bytes came, the next read wants 312 at
        // offset 200, with a timeout sized for 312.
        const TransferResult result = readPipe_.Read(
            buffer + received, static_cast<std::size_t>(missing), DataTimeoutMs(missing));
        if (!result.ok()) {
            break;
        }
        received += static_cast<int>(result.transferred);
    }
    return received;
}

// Turns the blocks into one contiguous run of bytes. The program must not be empty, as the first
// and last block are used unchecked; both callers test this beforehand. Writing and verifying
// share this method, so they agree on length and padding.
std::vector<std::uint8_t> USBARMDriver::Stream(const UserProgram& program)
{
    const auto& blocks = program.Blocks();
    // The stream runs from the first block to the end of the last; a gap between blocks is
    // sent as erased bytes, so that every block lands at its own distance from the first.
    const std::uint64_t first = blocks.front()->start;
    const std::uint64_t span = blocks.back()->end() - first;
    // Rounds up to whole units: a span of 300 bytes gives (300 + 255) / 256 * 256 = 512, while 256
    // stays 256.
    const std::uint64_t length = (span + kStreamUnit - 1) / kStreamUnit * kStreamUnit;
    if (length > static_cast<std::uint64_t>(kMaxProgramBytes)) {
        CORVANE_FAIL_DETAIL(18, "USBARMDriver::BreakDownDataStructure",
                            "the program spans " + HexText::Range(first, blocks.back()->end() - 1) +
                                " (" + std::to_string(span) +
                                " bytes); the board takes one run of "
                                "at most " +
                                std::to_string(kMaxProgramBytes) + " bytes");
    }
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(length), 0xFF);
    program.ReadBytes(static_cast<std::uint32_t>(first), stream.data(), stream.size());
    return stream;
}

// Decides whether a program whose first address differs from the load address may still be sent.
// One that starts exactly there is accepted without a look at its vector table.
void USBARMDriver::CheckPlacement(const UserProgram& program,
                                  const std::vector<std::uint8_t>& stream)
{
    const std::uint64_t first = program.Blocks().front()->start;
    if (first == kApplicationStart) {
        return;
    }
    // The second word of an ARM program's vector table is its reset vector: where the chip
    // starts it. Placed at the load address, the program runs only when that lies in it.
    const std::uint32_t reset = stream.size() >= 8 ? GetNumber(stream.data() + 4) : 0xFFFFFFFF;
    // Bit 0 of the vector marks Thumb code and is not part of the address, so 0x2041 stands for an
    // entry at 0x2040. It is cleared before the range test.
    const std::uint32_t entry = reset & ~1u;
    const std::uint64_t placedEnd = kApplicationStart + stream.size();
    const std::string placement = "the file's first data is at " + HexText::Number(first) +
                                  "; the board places it at " +
                                  HexText::Number(kApplicationStart);
    if (entry < kApplicationStart || entry >= placedEnd) {
        CORVANE_FAIL_DETAIL(
            18, "USBARMDriver::BreakDownDataStructure",
            placement + ", where it cannot run: its reset vector " + HexText::Number(reset) +
                (entry < kApplicationStart
                     ? " points below the load address, into the bootloader"
                     : " points outside the program as placed (" +
                           HexText::Range(kApplicationStart, placedEnd - 1) + ")") +
                "; link the program for " + HexText::Number(kApplicationStart));
    }
    // A raw binary has no address and starts at 0: a program linked for the load address.
    if (first != 0) {
        AddWarning(20, "Placed at " + HexText::Number(kApplicationStart) + ": " + placement);
    }
}

// Performs the write on pipes that WriteChip has opened. The stream is built and its placement
// checked before the first command, so an unsuitable program fails before the board is told to
// receive anything.
void USBARMDriver::BreakDownDataStructure(UserProgram* program, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBARMDriver::BreakDownDataStructure");
    }
    const int count = static_cast<int>(program->Blocks().size());
    const std::vector<std::uint8_t> stream = Stream(*program);
    CheckPlacement(*program, stream);
    // The stream carries all of the image: nothing is left out.
    PlanWrite("USBARMDriver::BreakDownDataStructure", stream.size(), {}, {});
    if (host) {
        host->Progress().SetRange(0, count);
    }
    // This loop sends no data. It waits 50 ms per block, half a second for ten blocks, and is the
    // only stretch of the write in which a cancel request is looked at.
    for (int block = 0; block < count; ++block) {
        if (host) {
            host->Progress().Step();
            // Nothing is sent yet: a stopped board keeps its program and stays in its
            // bootloader.
            if (host->Cancel().Requested()) {
                // Must be cleared before CancelPoint, because the destructor reads this flag to
                // decide whether to start the program.
                used_ = false;
                host->CancelPoint();
            }
        }
        Pause(host, kBlockPauseMs);
    }

    SendCommand(ReceiveProgram);
    // The board takes or refuses the count before any program byte: a count it refuses is a
    // program larger than its chip's flash above the bootloader.
    const std::uint64_t first = program->Blocks().front()->start;
    SendInt(static_cast<std::uint32_t>(stream.size()),
            ": the board refused the program's " + std::to_string(stream.size()) + " bytes " +
                DataRange{first, first + stream.size() - 1}.Text() +
                ", more than its chip's flash holds above the bootloader");
    const int size = static_cast<int>(stream.size());
    const TransferResult written =
        writePipe_.Write(stream.data(), stream.size(), DataTimeoutMs(size));
    if (!written.ok() || written.transferred != stream.size()) {
        CORVANE_FAIL_DETAIL(6, "USBARMDriver::BreakDownDataStructure",
                            writePipe_.LastTransferDetail());
    }
    if (host) {
        host->Progress().SetPos(count - 1);
    }
    Pause(host, kFinalPauseMs);
}

// Reads back as many bytes as the write sent, padding included. The data comes from the load
// address but is compared under the program's own first address, which may differ.
void USBARMDriver::VerifyChip(UserProgram* program, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBARMDriver::VerifyChip");
    }
    const std::vector<std::uint8_t> written = Stream(*program);
    std::vector<std::uint8_t> read(written.size());
    ReadChip(static_cast<int>(read.size()), static_cast<int>(kApplicationStart), read.data(), host,
             ReadAreaProgram);
    // Closed before the comparison, so the pipes are released even when a mismatch raises an
    // error.
    Close();
    CheckReadBack(*program, program->Blocks().front()->start, read.data(), read.size(),
                  "USBARMDriver::VerifyChip");
}

int USBARMDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    if (!Open()) {
        CORVANE_FAIL(17, "USBARMDriver::WriteChip");
    }
    // Set before anything is sent, so that the destructor also tries to start the board after a
    // write that failed midway.
    used_ = true;
    BreakDownDataStructure(program, host);
    Close();
    return 1;
}

// Asks the board for `length` bytes; the start address and area are ignored, as the protocol
// exchange carries only a count. The pipes stay open afterwards, and VerifyChip or the destructor
// closes them.
int USBARMDriver::ReadChip(int length, int, std::uint8_t* buffer, DeviceHost*, int)
{
    if (!buffer || length < 0) {
        CORVANE_FAIL(19, "USBARMDriver::ReadChip");
    }
    if (!Open()) {
        CORVANE_FAIL(17, "USBARMDriver::ReadChip");
    }
    used_ = true;
    SendCommand(SendProgram);
    SendInt(static_cast<std::uint32_t>(length));
    if (const int received = ReadBytes(buffer, length); received != length) {
        CORVANE_FAIL_DETAIL(
            6, "USBARMDriver::ReadChip",
            "reply of " + std::to_string(received) + " bytes, expected " + std::to_string(length));
    }
    // The closing '#' has to be taken off the pipe, or the next command would read it as its own
    // prompt.
    std::uint8_t done = 0;
    if (ReadBytes(&done, 1) != 1 || done != Done) {
        CORVANE_FAIL_DETAIL(6, "USBARMDriver::ReadChip", "no '#' after the data");
    }
    return 1;
}

// Starts the program on the board. `quiet` covers only a failed open; a failing command still
// raises an error, which the destructor catches.
int USBARMDriver::Execute(int quiet)
{
    if (!Open()) {
        if (quiet == 0) {
            CORVANE_FAIL(17, "USBARMDriver::Execute");
        }
        Close();
        return 0;
    }
    SendCommand(RunProgram);
    used_ = false;  // started already
    Close();
    return 1;
}

// Erasing as a separate step is not offered for this board, so each call fails with 16.
void USBARMDriver::EraseChip(int, int, DeviceHost*)
{
    CORVANE_FAIL(16, "USBARMDriver::EraseChip");
}

void USBARMDriver::HoldInProgramming() {}

int USBARMDriver::ReportBoardVersion(std::string*)
{
    return 0;
}

void USBARMDriver::CheckChipID(int*, int*) {}

int USBARMDriver::LoadChipData(ParseCsvFile*, const std::string&, const std::string&)
{
    return 0;
}

// Moves only the start of a read to the load address; the other values stay as the caller set
// them.
void USBARMDriver::AdjustReadArea(int, int* start, int*)
{
    *start = static_cast<int>(kApplicationStart);
}
