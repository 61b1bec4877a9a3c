/*
 * Writes a program to the board in 256-byte pages over HID reports. WriteChip opens the connection
 * and hands the image to BreakDownDataStructure, which refuses unusable images before the first
 * report and then has SendPage cut each page into load reports and a closing report. SendBytes
 * sends each report and, during a write, waits for the acknowledgement before the next one leaves.
 * Failures travel up as exceptions, and 54 marks a timeout so that the page loop can add the
 * page's address.
 */
#include "USB/drivers/USBHID.h"

#include "Files/HexText.h"
#include "ProgramBlock.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DataRanges.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/protocol/ArmBootloaderProtocol.h"
#include "USB/transport/HidSession.h"
#include "UserProgram.h"

namespace {

// The range in this text is the one below kBootloaderEnd (0x2000, exclusive), so the two must
// change together.
constexpr const char* kProtected = "the bootloader protects [000000]-[001fff]";

}  // namespace

std::unique_ptr<USBDevice> USBHID::CreateInstance() const
{
    return std::make_unique<USBHID>();
}

int USBHID::GetBoardType()
{
    return kKind;
}

bool USBHID::FindDevice(int index)
{
    return FindBoard(index, kProductId);
}

// Both fields go out lowest byte first: command 0x76 becomes 76 00 00 00. Bytes from kDataOffset
// on are left alone, which is what lets a closing report keep the tail of the load before it.
void USBHID::SetHeader(Payload& payload, std::uint32_t command, std::uint32_t parameter)
{
    for (int i = 0; i < 4; ++i) {
        payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(command >> (8 * i));
        payload[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(parameter >> (8 * i));
    }
    std::fill(payload.begin() + 8, payload.begin() + kDataOffset, 0);
}

void USBHID::SendBytes(const std::uint8_t* payload, bool acknowledged)
{
    const TransferStatus sent =
        Connection().SendReport(payload, HidConnection::kSingleStyleTimeoutMs);
    if (sent == TransferStatus::Timeout) {
        CORVANE_FAIL_DETAIL(54, "USBHID::SendBytes", Connection().LastTransferDetail());
    }
    if (sent != TransferStatus::Ok) {
        CORVANE_FAIL_DETAIL(6, "USBHID::SendBytes", Connection().LastTransferDetail());
    }
    if (!acknowledged) {
        return;
    }
    Payload reply{};
    ReceiveCommand(reply.data());
    // The reply FF 00 00 00 is read as 0xFF. The top byte is widened to unsigned before its shift,
    // since shifting it as a signed int could reach the sign bit.
    const std::uint32_t answer = reply[0] | (reply[1] << 8) | (reply[2] << 16) |
                                 (static_cast<std::uint32_t>(reply[3]) << 24);
    if (answer != kAcknowledge) {
        CORVANE_FAIL_DETAIL(
            6, "USBHID::SendBytes",
            "reply " + HexText::Number(answer) + " instead of the acknowledgement 0xFF");
    }
}

void USBHID::ReceiveCommand(std::uint8_t* destination)
{
    const TransferStatus received =
        Connection().ReceiveReport(destination, HidConnection::kSingleStyleTimeoutMs);
    if (received == TransferStatus::Timeout) {
        CORVANE_FAIL_DETAIL(54, "USBHID::ReceiveCommand", Connection().LastTransferDetail());
    }
    if (received != TransferStatus::Ok) {
        CORVANE_FAIL_DETAIL(6, "USBHID::ReceiveCommand", Connection().LastTransferDetail());
    }
}

void USBHID::SendSimple(std::uint32_t command, bool acknowledged)
{
    Payload payload{};
    SetHeader(payload, command, 0);
    SendBytes(payload.data(), acknowledged);
}

// Copies a full 48 bytes for each piece, so `count` must be a multiple of kLoadBytes; the callers
// pass 240 and 96. With 240 the parameters are 0, 12, 24, 36 and 48.
void USBHID::SendLoads(Payload& payload, const std::uint8_t* bytes, int count)
{
    for (int offset = 0; offset < count; offset += kLoadBytes) {
        // The parameter is the piece's place in the page buffer in 32-bit words.
        SetHeader(payload, kLoad, static_cast<std::uint32_t>(offset / 4));
        std::copy(bytes + offset, bytes + offset + kLoadBytes, payload.begin() + kDataOffset);
        SendBytes(payload.data(), true);
    }
}

void USBHID::SendPage(Payload& payload, const std::uint8_t* page, std::uint32_t pageAddress,
                      int blockSize)
{
    if (blockSize == kPageSize) {
        // Five loads carry bytes 0 to 239 and the closing report the last 16, so the page address
        // goes out only after the loads are acknowledged. The closing payload still holds the last
        // 32 bytes of the fifth load behind its own 16.
        SendLoads(payload, page, 5 * kLoadBytes);
        SetHeader(payload, kClosePage, pageAddress);
        std::copy(page + 5 * kLoadBytes, page + kPageSize, payload.begin() + kDataOffset);
        SendBytes(payload.data(), true);
        return;
    }
    for (int half = 0; half < 2; ++half) {
        const std::uint8_t* bytes = page + half * (kPageSize / 2);
        const std::uint32_t halfAddress = pageAddress + static_cast<std::uint32_t>(half) * 128;
        // Each half is 128 bytes: two loads of 48, then 32 in the closing report. The load
        // parameters restart at 0 for the second half.
        SendLoads(payload, bytes, 2 * kLoadBytes);
        SetHeader(payload, kCloseHalfPage, (halfAddress + 127) & ~0xFFu);
        std::copy(bytes + 2 * kLoadBytes, bytes + kPageSize / 2, payload.begin() + kDataOffset);
        SendBytes(payload.data(), true);
    }
}

void USBHID::BreakDownDataStructure(UserProgram* program, int blockSize, DeviceHost* host)
{
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, "USBHID::BreakDownDataStructure");
    }
    const int blocks = static_cast<int>(program->Blocks().size());
    host->Progress().SetRange(0, blocks);
    if (blockSize != kPageSize && blockSize != kPageSize / 2) {
        CORVANE_FAIL(19, "USBHID::BreakDownDataStructure");
    }
    // The board does not answer a page past its chip's flash: data no chip of the board holds
    // is refused before anything is sent.
    FlashRange(0, ArmBootloader::kLargestFlashEnd, "the largest flash of the board's chips is")
        .RequireInside(*program, 18, "USBHID::BreakDownDataStructure");
    // The bootloader protects its own pages: what the image holds there is listed, not sent,
    // and an image with nothing above them is no write at all.
    const std::vector<DataRange> protectedData = DataRanges(*program, 0, kBootloaderEnd);
    for (const DataRange& range : protectedData) {
        AddWarning(20, "Data at " + range.Text() + " not written: " + kProtected);
    }
    std::uint64_t pages = 0;
    for (const auto& block : program->Blocks()) {
        // Counts the pages the loop below will send. A block from 0x1F80 up to 0x2180 (exclusive)
        // starts at 0x2000 here and gives (0x180 + 255) / 256 = 2 pages. One that ends at or below
        // 0x2000 gives 0, and the test keeps the unsigned subtraction from wrapping.
        const std::uint64_t first =
            std::max<std::uint64_t>(block->start & ~std::uint64_t{kPageSize - 1}, kBootloaderEnd);
        pages += block->end() > first ? (block->end() - first + kPageSize - 1) / kPageSize : 0;
    }
    PlanWrite("USBHID::BreakDownDataStructure", pages * kPageSize, protectedData, kProtected);
    Payload payload{};
    std::array<std::uint8_t, kPageSize> page;
    for (const auto& block : program->Blocks()) {
        // Whole pages: a block that does not fill its pages is completed from the image (0xFF
        // where nothing is loaded), so no byte of any block is lost.
        const std::uint64_t first = block->start & ~std::uint64_t{kPageSize - 1};
        for (std::uint64_t address = first; address < block->end(); address += kPageSize) {
            if (address < kBootloaderEnd) {
                continue;
            }
            if (address != first) {
                host->PumpWait(kPagePauseMs);
            }
            const auto pageAddress = static_cast<std::uint32_t>(address);
            // When two blocks share a page, the page is sent once for each of them; reading it
            // from the whole image keeps the second write from blanking the first block's bytes.
            program->ReadBytes(pageAddress, page.data(), page.size());
            try {
                SendPage(payload, page.data(), pageAddress, blockSize);
            } catch (CorvaneException& failure) {
                // The chip may have less flash than the biggest one: say which page went
                // unanswered.
                if (failure.code == 54) {
                    failure.detail +=
                        ", for the page at " + DataRange{address, address + kPageSize - 1}.Text();
                }
                throw;
            }
        }
        host->Progress().Step();
        host->CancelPoint();
        host->PumpWait(kPagePauseMs);
    }
    host->Progress().SetPos(blocks - 1);
    host->PumpWait(kFinalPauseMs);
}

int USBHID::WriteChip(UserProgram* program, int blockSize, DeviceHost* host)
{
    if (!Open()) {
        CORVANE_FAIL(17, "USBHID::WriteChip");
    }
    HidSession session(Connection());
    BreakDownDataStructure(program, blockSize, host);
    return 1;
}

void USBHID::HoldInProgramming()
{
    if (!Open()) {
        CORVANE_FAIL(17, "USBHID::HoldInProgramming");
    }
    SendSimple(kHold, true);
}

int USBHID::ReportBoardVersion(std::string*)
{
    return 0;
}

// Returns 1 even when the board cannot be opened, and does not wait for an acknowledgement of
// kRun; a failed send still throws.
int USBHID::Execute(int)
{
    if (Open()) {
        SendSimple(kRun, false);
    }
    return 1;
}

int USBHID::ReadChip(int, int, std::uint8_t*, DeviceHost*, int)
{
    CORVANE_FAIL(16, "USBHID::ReadChip");
}

void USBHID::EraseChip(int, int, DeviceHost*)
{
    CORVANE_FAIL(16, "USBHID::EraseChip");
}

void USBHID::CheckChipID(int*, int*) {}

int USBHID::LoadChipData(ParseCsvFile*, const std::string&, const std::string&)
{
    return 0;
}

// Every area gets the same start, the first address above the bootloader's 8 KiB, and the length
// stays as passed.
void USBHID::AdjustReadArea(int, int* start, int*)
{
    *start = kReadAreaStart;
}
