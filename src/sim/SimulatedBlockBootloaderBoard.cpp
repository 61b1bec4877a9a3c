/*
 * Plays the boards that take framed commands inside HID reports and receive their program as
 * binary hex records. OnReceive feeds the report bytes to a decoder, Handle acts on each finished
 * payload, and TakeRecord stores program data in flash. The upper address set by one record
 * applies to the data records after it, so their order matters. One kind also owns a second memory
 * with a Bluetooth name and key, and the presence of that memory decides whether the text commands
 * are obeyed.
 */
#include "sim/SimulatedBlockBootloaderBoard.h"

#include <algorithm>
#include <cstring>

#include "USB/BlockBootloaderDriver.h"
#include "USB/HexRecord.h"
#include "USB/HidDevice.h"
#include "USB/USBDSPEDriver.h"
#include "USB/USBKX210v9Bootloader.h"
#include "USB/USBPVDriver.h"
#include "USB/USBVOLCP16Driver.h"
#include "sim/SimBoardOptions.h"

namespace {

struct Identity {
    std::uint16_t productId;
    const char* description;
};

// A kind without a case of its own gets the last identity; nothing is refused here.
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
    if (kind == USBPVDriver::kKind) {
        // The memory holds two fields of kTextField bytes, the name at 0 and the key right behind
        // it. It must exist before StoreText is called, which writes through the pointer
        // unchecked.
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
    if (channel != "hid") {
        return;
    }
    // Byte 0 is the report id.
    for (std::size_t i = 1; i < data.size(); ++i) {
        // Noted before the byte is fed, so that the byte which closes a frame can be told from
        // idle bytes before one. The decoder is not reset between reports, so a frame may continue
        // in the next.
        const bool inFrame = decoder_.InFrame();
        if (decoder_.Feed(data[i])) {
            Handle(decoder_.Payload());
        }
        if (inFrame && !decoder_.InFrame()) {
            break;  // the rest of the report is filler
        }
    }
}

// The payload must hold at least its command byte, which is read unchecked.
void SimulatedBlockBootloaderBoard::Handle(const std::vector<std::uint8_t>& payload)
{
    const bool robot = bluetooth_ != nullptr;
    switch (payload[0]) {
        case BlockBootloaderDriver::kHold:
            held_ = true;
            break;
        case BlockBootloaderDriver::kErase:
            flash_.Erase();
            // Without this, data of the next program sent without an address record would land in
            // the block that the previous one ended in.
            upperAddress_ = 0;
            endOfFile_ = false;
            ++erased_;
            break;
        case BlockBootloaderDriver::kRecord:
            TakeRecord(payload.data() + 1, payload.size() - 1);
            break;
        case BlockBootloaderDriver::kExecute:
            ++started_;
            break;
        case BlockBootloaderDriver::kGetName:
        case BlockBootloaderDriver::kGetKey:
            if (robot) {
                AnswerText(payload[0],
                           payload[0] == BlockBootloaderDriver::kGetName ? 0 : kTextField);
            }
            break;
        case BlockBootloaderDriver::kSetName:
        case BlockBootloaderDriver::kSetKey:
            if (robot) {
                // The text ends at the first zero byte or with the payload. For command, 'A', 'B',
                // 0 the end is at index 3, and taking off the command byte leaves length 2.
                const auto end = std::find(payload.begin() + 1, payload.end(), 0);
                StoreText(payload[0] == BlockBootloaderDriver::kSetName ? 0 : kTextField,
                          payload.data() + 1, static_cast<std::size_t>(end - payload.begin() - 1));
            }
            break;
        default:
            break;
    }
}

void SimulatedBlockBootloaderBoard::TakeRecord(const std::uint8_t* bytes, std::size_t length)
{
    const auto record = HexRecord::Parse({bytes, length});
    if (!record) {
        ++badRecords_;
        return;
    }
    switch (record->type) {
        case HexRecord::kExtendedLinearAddress:
            if (record->data.size() != 2) {
                ++badRecords_;
                return;
            }
            // The two bytes are the upper half of the address, high byte first: 00 01 gives
            // 0x00010000.
            upperAddress_ = static_cast<std::uint32_t>((record->data[0] << 8) | record->data[1])
                            << 16;
            break;
        case HexRecord::kData: {
            auto& flash = flash_.Bytes();
            for (std::size_t i = 0; i < record->data.size(); ++i) {
                // Added in 64 bits so that a record at the top of the 32-bit range runs past the
                // end instead of wrapping round to address 0.
                const std::uint64_t address =
                    static_cast<std::uint64_t>(upperAddress_ | record->address) + i;
                if (address < flash.size()) {
                    // Programming can only clear bits, as in real flash: 0x3C written over 0xF0
                    // leaves 0x30. An erase is needed before new data reads back as sent.
                    flash[address] &= record->data[i];
                } else {
                    // Counted byte by byte; the bytes of the same record that do fit are still
                    // stored.
                    ++outsideBytes_;
                }
            }
            break;
        }
        case HexRecord::kEndOfFile:
            endOfFile_ = true;
            break;
        default:
            ++badRecords_;
            break;
    }
}

void SimulatedBlockBootloaderBoard::AnswerText(std::uint8_t command, std::size_t field)
{
    std::vector<std::uint8_t> report(HidDevice::kReportSize, 0);
    report[1] = USBPVDriver::kReplyMark;
    report[2] = command;
    const auto& bytes = bluetooth_->Bytes();
    const auto text = bytes.begin() + static_cast<std::ptrdiff_t>(field);
    const auto end = std::find(text, text + kTextField, 0);
    // Three bytes go to the report id, the reply mark and the command, so longer text is cut to
    // what is left. After shorter text the zero fill ends it.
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
    // shorter new one. Copying at most kTextField - 1 bytes leaves a closing zero.
    std::fill(begin, begin + kTextField, 0);
    std::copy(text, text + std::min(length, kTextField - 1), begin);
}

std::string SimulatedBlockBootloaderBoard::Text(std::size_t field) const
{
    // Boards without the Bluetooth memory have no text, so the answer is empty.
    if (!bluetooth_) {
        return {};
    }
    const auto& bytes = bluetooth_->Bytes();
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(field);
    return std::string(begin, std::find(begin, begin + kTextField, 0));
}
