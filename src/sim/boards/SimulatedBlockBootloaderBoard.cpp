/*
 * Models a family of HID bootloaders that receive framed commands and program flash from hex
 * records. OnReceive feeds report bytes to a frame decoder that keeps its state between reports,
 * and Handle runs each complete payload. Records go on through TakeRecord to TakeData, and a
 * returned text becomes a refusal while an empty one means success. A program is accepted in the
 * order hold, erase, extended address, data. One kind also has a text memory for a name and a key,
 * which commands can read and set.
 */
#include "sim/boards/SimulatedBlockBootloaderBoard.h"

#include <algorithm>
#include <cstring>

#include "Files/HexText.h"
#include "USB/drivers/BlockBootloaderDriver.h"
#include "USB/drivers/USBDSPEDriver.h"
#include "USB/drivers/USBKX210v9Bootloader.h"
#include "USB/drivers/USBPVDriver.h"
#include "USB/drivers/USBVOLCP16Driver.h"
#include "USB/framework/HidDevice.h"
#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/HexRecord.h"
#include "sim/bus/SimBoardOptions.h"

namespace {

struct Identity {
    std::uint16_t productId;
    const char* description;
};

// Kinds not listed here get the USBDSPEDriver identity instead of an error.
Identity IdentityOf(int kind)
{
    switch (kind) {
        case USBPVDriver::kKind:
            return {USBPVDriver::kProductId, "Pacer Vettle"};
        case USBVOLCP16Driver::kKind:
            return {USBVOLCP16Driver::kProductId, "VOLC P16 Bootloader"};
        case USBKX210v9Bootloader::kKind:
            return {USBKX210v9Bootloader::kProductId, "KX210v9 Bootloader"};
        default:
            return {USBDSPEDriver::kProductId, "TIKO 16DSP Bootloader"};
    }
}

}  // namespace

SimulatedBlockBootloaderBoard::SimulatedBlockBootloaderBoard(SimBoardOptions& options, int kind)
    : SimulatedBoard(options)
{
    const Identity identity = IdentityOf(kind);
    SetInterface(InterfaceClass::Hid, identity.productId, identity.description);
    AddMemory(flash_);
    // The text memory is created for this kind alone, and other methods test the pointer to tell
    // whether the board has it. The name is stored at 0 and the key at kTextField.
    if (kind == USBPVDriver::kKind) {
        bluetooth_ = std::make_unique<SimulatedMemory>("bluetooth", 2 * kTextField, 0x00);
        const std::string name = options.Take("btname").value_or("PV00001");
        const std::string key = options.Take("btkey").value_or("1234");
        StoreText(0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        StoreText(kTextField, reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
        AddMemory(*bluetooth_);
    }
}

void SimulatedBlockBootloaderBoard::OnReceive(const std::string& channel,
                                              const std::vector<std::uint8_t>& data)
{
    if (const std::string problem = HidReportProblem(channel, data); !problem.empty()) {
        Refuse(channel, data, problem);
        return;
    }
    // Byte 0 is the report id.
    for (std::size_t i = 1; i < data.size(); ++i) {
        // Taken before the byte is fed, since feeding it may end the frame; the check at the end
        // of the loop compares the two states.
        const bool inFrame = decoder_.InFrame();
        // An escape byte has a meaning only inside a frame. The rest of the report is dropped with
        // it.
        if (!inFrame && data[i] == BlockFrame::kEscape) {
            Refuse(channel, data, "escape byte before the frame's start");
            return;
        }
        // Feed gives the same false result for a byte in mid-frame and for a frame that fails its
        // checks, so a rise in this count is what reveals the damage.
        const int damaged = decoder_.DamagedFrames();
        if (decoder_.Feed(data[i])) {
            if (const std::string refusal = Handle(decoder_.Payload()); !refusal.empty()) {
                Refuse(channel, data, refusal);
            }
        } else if (decoder_.DamagedFrames() != damaged) {
            Refuse(channel, data, "frame with a wrong CRC or length");
        }
        if (inFrame && !decoder_.InFrame()) {
            break;  // the rest of the report is filler
        }
    }
}

std::string SimulatedBlockBootloaderBoard::Handle(const std::vector<std::uint8_t>& payload)
{
    const bool robot = bluetooth_ != nullptr;
    switch (payload[0]) {
        case BlockBootloaderDriver::kHold:
            held_ = true;
            break;
        case BlockBootloaderDriver::kErase:
            if (!held_) {
                return "erase before the board was told to stay in its bootloader";
            }
            flash_.Erase();
            // Forgetting the upper address makes the next program send its own extended address
            // record before any data.
            upperAddress_.reset();
            erasedSinceHold_ = true;
            endOfFile_ = false;
            ++erased_;
            MemoryChanged(flash_);
            break;
        case BlockBootloaderDriver::kRecord:
            return TakeRecord(payload.data() + 1, payload.size() - 1);
        case BlockBootloaderDriver::kExecute:
            ++started_;
            break;
        case BlockBootloaderDriver::kGetName:
        case BlockBootloaderDriver::kGetKey:
            // Boards without the text memory let the name and key commands pass with neither an
            // answer nor a refusal.
            if (robot) {
                AnswerText(payload[0],
                           payload[0] == BlockBootloaderDriver::kGetName ? 0 : kTextField);
            }
            break;
        case BlockBootloaderDriver::kSetName:
        case BlockBootloaderDriver::kSetKey:
            if (robot) {
                // The text ends at the first zero or, if there is none, at the end of the payload.
                // The length leaves out the command byte.
                const auto end = std::find(payload.begin() + 1, payload.end(), 0);
                StoreText(payload[0] == BlockBootloaderDriver::kSetName ? 0 : kTextField,
                          payload.data() + 1, static_cast<std::size_t>(end - payload.begin() - 1));
            }
            break;
        default:
            return "unknown command " + HexText::Number(payload[0]);
    }
    return {};
}

std::string SimulatedBlockBootloaderBoard::TakeRecord(const std::uint8_t* bytes, std::size_t length)
{
    const auto record = HexRecord::Parse({bytes, length});
    if (!record) {
        return "record with a wrong length or checksum";
    }
    // Both flags are needed: holding alone does not open the flash to records, and erasing is
    // itself refused until the board is held.
    if (!held_ || !erasedSinceHold_) {
        return "record before the board was held and erased";
    }
    switch (record->type) {
        case HexRecord::kExtendedLinearAddress:
            if (record->data.size() != 2) {
                return "extended address record with " + std::to_string(record->data.size()) +
                       " data bytes";
            }
            // The two bytes, high one first, become the top half of the address: 00 01 gives
            // 0x00010000. It applies to the data records that follow until another such record or
            // an erase.
            upperAddress_ = static_cast<std::uint32_t>((record->data[0] << 8) | record->data[1])
                            << 16;
            return {};
        case HexRecord::kData:
            return TakeData(*record);
        case HexRecord::kEndOfFile:
            endOfFile_ = true;
            return {};
        default:
            return "record of type " + std::to_string(record->type);
    }
}

std::string SimulatedBlockBootloaderBoard::TakeData(const HexRecord::Parsed& record)
{
    if (!upperAddress_) {
        return "data record before any extended address record";
    }
    // The sum is made in 64 bits, so an address near the top of the 32-bit range cannot wrap round
    // and pass the size check.
    const std::uint64_t first = static_cast<std::uint64_t>(*upperAddress_ | record.address);
    auto& flash = flash_.Bytes();
    if (first + record.data.size() > flash.size()) {
        return "data at " + HexText::Number(first) + " past the flash's end " +
               HexText::Number(flash.size());
    }
    // The whole record is checked before anything is written, so a refused record leaves the flash
    // as it was. The test uses the absolute address, which lets a record start in the middle of an
    // instruction.
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        // The fourth byte of every instruction is a phantom byte the driver sends as 0.
        if ((first + i) % 4 == 3 && record.data[i] != 0) {
            return "phantom byte at " + HexText::Number(first + i) + " is " +
                   HexText::Number(record.data[i]) + ", not 0";
        }
    }
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        // Programming can clear bits but not set them: writing 0x0F over 0xF0 leaves 0x00. New
        // contents therefore depend on the erase required earlier.
        flash[first + i] &= record.data[i];
    }
    MemoryChanged(flash_);
    return {};
}

void SimulatedBlockBootloaderBoard::AnswerText(std::uint8_t command, std::size_t field)
{
    // The report holds its id, the reply mark, the command being answered and then the text. It
    // starts as zeros, so a shorter text is followed by zero bytes.
    std::vector<std::uint8_t> report(HidDevice::kReportSize, 0);
    report[1] = USBPVDriver::kReplyMark;
    report[2] = command;
    const auto& bytes = bluetooth_->Bytes();
    const auto text = bytes.begin() + static_cast<std::ptrdiff_t>(field);
    const auto end = std::find(text, text + kTextField, 0);
    // A 65-byte report has room for 62 bytes of text after the first three; a longer text is cut
    // there.
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(end - text), report.size() - 3);
    std::copy(text, text + static_cast<std::ptrdiff_t>(count), report.begin() + 3);
    Reply("hid", std::move(report));
}

void SimulatedBlockBootloaderBoard::StoreText(std::size_t field, const std::uint8_t* text,
                                              std::size_t length)
{
    auto& bytes = bluetooth_->Bytes();
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(field);
    // Clearing the whole field first keeps the tail of a longer old text from showing behind a
    // shorter new one.
    std::fill(begin, begin + kTextField, 0);
    // At most kTextField - 1 bytes are copied, so at least one zero remains and the searches for
    // the text's end stop inside the field.
    std::copy(text, text + std::min(length, kTextField - 1), begin);
    MemoryChanged(*bluetooth_);
}

std::string SimulatedBlockBootloaderBoard::Text(std::size_t field) const
{
    // Boards without the text memory give an empty string, the same result as an empty field.
    if (!bluetooth_) {
        return {};
    }
    const auto& bytes = bluetooth_->Bytes();
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(field);
    return std::string(begin, std::find(begin, begin + kTextField, 0));
}
