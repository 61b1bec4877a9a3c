/*
 * Erases, programs and starts two kinds of HID board with reports that get no answer, so only a
 * failed open or a failed transfer can reveal a problem. FindDevice picks the board and records
 * its kind; the single-report commands all go through SendCommand, which opens a session of its
 * own. WriteChip works out the span to send, erases through that same path, then opens the board
 * again and streams the pieces in one session.
 */
#include "USB/drivers/USBProtoDriver.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "ProgramBlock.h"
#include "USB/framework/ChipRecordLookup.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DataRanges.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/transport/HidSession.h"
#include "UserProgram.h"

std::unique_ptr<USBDevice> USBProtoDriver::CreateInstance() const
{
    return std::make_unique<USBProtoDriver>();
}

int USBProtoDriver::GetBoardType()
{
    // The qualified call goes straight to USBDevice, past any override in USBHID.
    return USBDevice::GetBoardType();
}

bool USBProtoDriver::FindDevice(int index)
{
    // Project boards first, so that with both kinds attached the project board is the first
    // one listed; the prototype boards follow instead of being hidden behind it.
    int remaining = index;
    for (const auto& [productId, kind] :
         {std::pair{kProjectProductId, kProjectKind}, std::pair{kProtoProductId, kProtoKind}}) {
        const auto devices = FindHidDevices(kVendorId, productId);
        if (remaining >= 0 && static_cast<std::size_t>(remaining) < devices.size()) {
            TakeDevice(devices[static_cast<std::size_t>(remaining)]);
            Info().kind = kind;
            return true;
        }
        // The index runs on across both lists: with two project boards attached, index 2 becomes 0
        // here and picks the first prototype board.
        remaining -= static_cast<int>(devices.size());
    }
    return false;
}

void USBProtoDriver::SendCommand(std::uint8_t command, const char* operation, bool quiet)
{
    if (!Open()) {
        if (quiet) {
            return;
        }
        CORVANE_FAIL(17, operation);
    }
    HidSession session(Connection());
    std::array<std::uint8_t, HidConnection::kPayloadSize> report{};
    report[0] = command;
    // A quiet command passes over a failed write as well as a missing board, so a quiet Execute
    // returns 1 in both cases.
    if (!Connection().WriteReports(report.data(), static_cast<int>(report.size())) && !quiet) {
        CORVANE_FAIL(6, operation);
    }
}

void USBProtoDriver::HoldInProgramming()
{
    SendCommand(kHoldProgram, "USBProtoDriver::HoldProgram");
}

int USBProtoDriver::Execute(int quiet)
{
    SendCommand(kRunProgram, "USBProtoDriver::Execute", quiet != 0);
    return 1;
}

void USBProtoDriver::EraseChip(int, int, DeviceHost*)
{
    SendCommand(kErase, "USBProtoDriver::EraseChip");
}

int USBProtoDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBProtoDriver::WriteChip");
    }
    // Only the program memory above the bootloader can be written; data elsewhere is listed.
    const FlashRange memory(kProgramStart, kFlashEnd, "the board's program memory is");
    memory.WarnNotWritten(*program);
    // The end below is the last filled address rounded up to a whole piece: a last byte at 0x1234
    // gives 0x1240. This needs the ranges in ascending order, as only the last one is looked at.
    const auto inside = DataRanges(*program, kProgramStart, kFlashEnd);
    // The pieces go in order from 0x1000 to the last piece with data; gaps go as erased bytes.
    const std::uint32_t end =
        inside.empty()
            ? kProgramStart
            : static_cast<std::uint32_t>((inside.back().last / kPieceBytes + 1) * kPieceBytes);
    PlanWrite("USBProtoDriver::WriteChip", end - kProgramStart, memory.Outside(*program),
              memory.Text());
    // Erasing uses a session of its own, so it has to come before the one opened below.
    EraseChip(0, 0, host);
    if (!Open()) {
        CORVANE_FAIL(17, "USBProtoDriver::WriteChip");
    }
    HidSession session(Connection());
    std::array<std::uint8_t, HidConnection::kPayloadSize> report;
    report.fill(0xFF);
    // Rounded up, so a part page counts too: an end of 0x1240 is 576 bytes, hence 3 pages,
    // matching the steps at 0x1000, 0x1100 and 0x1200.
    const int pages = static_cast<int>((end - kProgramStart + kPageBytes - 1) / kPageBytes);
    host->Progress().SetRange(0, pages);
    host->Progress().SetPos(0);
    for (std::uint32_t target = kProgramStart; target < end; target += kPieceBytes) {
        // Cancelling is offered at page starts only, and by then the chip has already been erased.
        if ((target - kProgramStart) % kPageBytes == 0) {
            host->Progress().Step();
            host->CancelPoint();
        }
        report[0] = kProgram;
        for (int i = 0; i < 4; ++i) {
            report[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(target >> (8 * i));
        }
        report[5] = kPieceBytes;
        // The data fills the last 32 bytes of the report; the bytes between the length and the
        // data keep the 0xFF from the fill above.
        program->ReadBytes(target, report.data() + report.size() - kPieceBytes, kPieceBytes);
        if (!Connection().WriteReports(report.data(), static_cast<int>(report.size()))) {
            CORVANE_FAIL_DETAIL(6, "USBProtoDriver::WriteChip", Connection().LastTransferDetail());
        }
    }
    return 1;
}

int USBProtoDriver::ReadChip(int, int, std::uint8_t*, DeviceHost*, int)
{
    CORVANE_FAIL(16, "USBProtoDriver::ReadChip");
}

void USBProtoDriver::CheckChipID(int* chipId, int* family)
{
    *chipId = kChipId;
    *family = kChipFamily;
}

int USBProtoDriver::LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                                 const std::string& chipName)
{
    return ChipRecordLookup::Load(chip, tableFile, chipName);
}

// Only the start is moved; the length stays as the caller set it.
void USBProtoDriver::AdjustReadArea(int, int* start, int*)
{
    *start = kReadAreaStart;
}
