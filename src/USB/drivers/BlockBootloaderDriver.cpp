/*
 * Holds, erases, programs and starts a board by sending framed command bytes over HID. An
 * operation that talks to the board opens the connection itself and leaves it to a HidSession to
 * close, so a write opens the board twice: once in the erase and once for the records. WriteChip
 * checks the image, collects warnings and announces the plan before the erase, then SendRecords
 * turns the blocks into records.
 */
#include "USB/drivers/BlockBootloaderDriver.h"

#include <algorithm>
#include <vector>

#include "ProgramBlock.h"
#include "USB/framework/ChipRecordLookup.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/HexRecord.h"
#include "USB/transport/HidSession.h"
#include "UserProgram.h"

namespace {

constexpr const char* kMemoryText = "the program memory is";

}  // namespace

BlockBootloaderDriver::BlockBootloaderDriver(const char* className, std::uint16_t productId,
                                             int kind)
    : className_(className), productId_(productId), kind_(kind)
{
}

std::string BlockBootloaderDriver::OperationName(const char* operation) const
{
    return std::string(className_) + "::" + operation;
}

bool BlockBootloaderDriver::FindDevice(int index)
{
    if (!FindBoard(index, productId_)) {
        return false;
    }
    Info().kind = kind_;
    return true;
}

bool BlockBootloaderDriver::SendPayload(std::span<const std::uint8_t> payload)
{
    const std::vector<std::uint8_t> frame = BlockFrame::Build(payload);
    return Connection().WriteReports(frame.data(), static_cast<int>(frame.size()));
}

// The pause runs even when the write failed; the result tells only whether the frame was written,
// not whether the board obeyed.
bool BlockBootloaderDriver::SendCommand(std::uint8_t command, int pauseMs)
{
    const bool written = SendPayload(std::span(&command, 1));
    CurrentDeviceBus().Clock().SleepMs(pauseMs);
    return written;
}

void BlockBootloaderDriver::HoldInProgramming()
{
    // Called while the scheduler lists the board: a board that cannot be told is no failure.
    if (Open()) {
        // The session closes the connection at the end of this block, so listing a board does not
        // leave it open.
        HidSession session(Connection());
        SendCommand(kHold, kHoldPauseMs);
    }
}

int BlockBootloaderDriver::ReportBoardVersion(std::string*)
{
    return 0;
}

int BlockBootloaderDriver::Execute(int)
{
    if (Open()) {
        HidSession session(Connection());
        SendCommand(kExecute, kExecutePauseMs);
    }
    // The result is 1 whether or not the board could be opened.
    return 1;
}

int BlockBootloaderDriver::ReadChip(int, int, std::uint8_t*, DeviceHost*, int)
{
    CORVANE_FAIL(16, OperationName("ReadChip").c_str());
}

void BlockBootloaderDriver::EraseChip(int, int, DeviceHost* host)
{
    if (!Open()) {
        CORVANE_FAIL(17, OperationName("EraseChip").c_str());
    }
    HidSession session(Connection());
    if (!SendCommand(kErase, kErasePauseMs)) {
        CORVANE_FAIL(6, OperationName("EraseChip").c_str());
    }
    // The board erases on its own; the bar only shows that time passes.
    host->Progress().SetRange(0, kEraseProgressSteps);
    host->Progress().SetPos(0);
    // Fifty steps of 10 ms keep the caller here for about half a second, with a cancel point in
    // each step.
    for (int step = 0; step < kEraseProgressSteps; ++step) {
        host->Progress().Step();
        host->CancelPoint();
        CurrentDeviceBus().Clock().SleepMs(kEraseStepMs);
    }
}

// The default accepts every image and leaves no block out; a driver that has to recognise its
// image overrides it.
const ProgramBlock* BlockBootloaderDriver::CheckImage(UserProgram&, DeviceHost*)
{
    return nullptr;
}

int BlockBootloaderDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, OperationName("WriteChip").c_str());
    }
    // Runs before the erase, so an image it refuses leaves the old program on the board.
    const ProgramBlock* skip = CheckImage(*program, host);
    for (const std::string& warning : OutsideFlash(*program)) {
        AddWarning(20, warning);
    }
    std::uint64_t sending = 0;
    for (const auto& block : program->Blocks()) {
        if (block.get() != skip && block->start < kFlashEnd) {
            // Only the part below kFlashEnd counts: a block from 0x55700 to 0x55900 adds 0x100
            // bytes. Blocks starting past the end are left out above, as the unsigned subtraction
            // would wrap.
            sending += std::min<std::uint64_t>(block->end(), kFlashEnd) - block->start;
        }
    }
    const FlashRange memory(0, kFlashEnd, kMemoryText);
    PlanWrite(OperationName("WriteChip").c_str(), sending, memory.Outside(*program), memory.Text());
    // The write starts with an erase: two phases on the window's progress.
    host->Progress().BeginPhase(ProgressPhase::Erasing, 0);
    EraseChip(0, 0, host);
    host->Progress().EndPhase();
    host->Progress().BeginPhase(ProgressPhase::Writing, program->TotalBytes());
    host->Progress().SetRange(0, static_cast<int>(program->Blocks().size()));
    host->Progress().SetPos(0);
    // EraseChip has closed its own session by now, so the connection is opened again.
    if (!Open()) {
        CORVANE_FAIL(17, OperationName("WriteChip").c_str());
    }
    HidSession session(Connection());
    SendRecords(*program, skip, host);
    return 1;
}

void BlockBootloaderDriver::SendRecords(const UserProgram& program, const ProgramBlock* skip,
                                        DeviceHost* host)
{
    std::vector<std::uint8_t> payload;
    const auto send = [&]() {
        if (!SendPayload(payload)) {
            CORVANE_FAIL(6, OperationName("WriteChip").c_str());
        }
    };
    // upperSent starts at 0, so without this flag an image starting below 0x10000 would get no
    // extended address before its first record.
    bool first = true;
    std::uint16_t upperSent = 0;
    std::vector<std::uint8_t> data;
    for (const auto& block : program.Blocks()) {
        // Stepped before the skip test, because the range set in WriteChip counts the skipped
        // block too.
        host->Progress().Step();
        host->CancelPoint();
        if (block.get() == skip) {
            continue;
        }
        // The image stays as loaded; the board gets every phantom byte as 0.
        data.assign(block->data(), block->data() + block->length);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The position comes from the image address, not from the block: in a block starting
            // at 0x102 the byte at index 1 is the first one cleared.
            if ((block->start + i) % 4 == 3) {
                data[i] = 0;
            }
        }
        for (std::size_t offset = 0; offset < data.size(); offset += kRecordLength) {
            const std::uint32_t address = block->start + static_cast<std::uint32_t>(offset);
            if (address >= kFlashEnd) {
                break;
            }
            const auto upper = static_cast<std::uint16_t>(address >> 16);
            // A data record carries just the low 16 bits of its address; the upper half goes ahead
            // whenever it changes. Address 0x10010 needs upper 1 and then a record at 0x0010.
            if (first || upper != upperSent) {
                payload.assign(1, kRecord);
                HexRecord::AppendExtendedAddress(payload, upper);
                send();
                upperSent = upper;
                first = false;
            }
            // A block of 40 bytes gives records of 16, 16 and 8 bytes.
            const std::size_t count = std::min<std::size_t>(kRecordLength, data.size() - offset);
            payload.assign(1, kRecord);
            HexRecord::Append(payload, HexRecord::kData, static_cast<std::uint16_t>(address),
                              std::span(data).subspan(offset, count));
            send();
        }
    }
    payload.assign(1, kRecord);
    HexRecord::Append(payload, HexRecord::kEndOfFile, 0);
    send();
}

std::vector<std::string> BlockBootloaderDriver::OutsideFlash(const UserProgram& program)
{
    return FlashRange(0, kFlashEnd, kMemoryText).NotWritten(program);
}

void BlockBootloaderDriver::CheckChipID(int* chipId, int* family)
{
    *chipId = kChipId;
    *family = kChipFamily;
}

int BlockBootloaderDriver::LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                                        const std::string& chipName)
{
    return ChipRecordLookup::Load(chip, tableFile, chipName);
}

void BlockBootloaderDriver::AdjustReadArea(int, int*, int*) {}
