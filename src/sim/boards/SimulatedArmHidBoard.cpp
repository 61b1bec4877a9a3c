/*
 * Models a page-oriented HID bootloader. OnReceive checks a report's form and hands the payload to
 * Handle, which loads part of the page buffer, sets a flag or counter, or calls Close to complete
 * a page or half page that Program copies to flash. Each step returns a refusal text, empty on
 * success, and OnReceive turns the result into an error, an acknowledgement or silence. The page
 * buffer and the pending lower half carry over from one report to the next.
 */
#include "sim/boards/SimulatedArmHidBoard.h"

#include <algorithm>
#include <stdexcept>

#include "Files/HexText.h"
#include "USB/drivers/USBHID.h"
#include "USB/framework/HidDevice.h"
#include "sim/bus/SimBoardOptions.h"

namespace {

// Runs in the constructor's initializer list, because flash_ needs its size when it is built. The
// minimum of 8192 leaves no page that can be programmed: lower addresses are protected and higher
// ones lie past the end.
std::size_t FlashSize(SimBoardOptions& options)
{
    const long long size = options.TakeNumber("flash").value_or(256 * 1024);
    if (size < static_cast<long long>(SimulatedArmHidBoard::kBootloaderSize) ||
        size > 16 * 1024 * 1024 || size % 256 != 0) {
        throw std::invalid_argument("--simulate: flash=" + std::to_string(size) + " in \"" +
                                    options.Text() +
                                    "\" must be a multiple of 256 from 8192 to 16777216");
    }
    return static_cast<std::size_t>(size);
}

std::uint32_t Little32(const std::uint8_t* bytes)
{
    // The top byte is widened to unsigned before the shift; as a promoted int, a value from 0x80
    // up would reach the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

SimulatedArmHidBoard::SimulatedArmHidBoard(SimBoardOptions& options)
    : SimulatedBoard(options), flash_("flash", FlashSize(options))
{
    // The buffer starts out as erased flash would read. It is not refilled after a page is
    // written, so parts that are not loaded again keep the previous page's bytes.
    pageBuffer_.fill(0xFF);
    SetInterface(InterfaceClass::Hid, USBHID::kProductId, "Quennel ARM HID Bootloader");
    AddMemory(flash_);
}

void SimulatedArmHidBoard::OnReceive(const std::string& channel,
                                     const std::vector<std::uint8_t>& data)
{
    Outcome outcome;
    outcome.refusal = HidReportProblem(channel, data);
    if (outcome.refusal.empty()) {
        // Handle reads fixed offsets up to the end of the payload, so it may run only after the
        // report's length has been accepted.
        outcome = Handle(data.data() + 1);
    }
    if (!outcome.refusal.empty()) {
        Refuse(channel, data, outcome.refusal);
        return;
    }
    if (!outcome.acknowledge) {
        return;
    }
    std::vector<std::uint8_t> acknowledge(HidDevice::kReportSize, 0);
    acknowledge[1] = static_cast<std::uint8_t>(USBHID::kAcknowledge);
    Reply("hid", std::move(acknowledge));
}

SimulatedArmHidBoard::Outcome SimulatedArmHidBoard::Handle(const std::uint8_t* payload)
{
    const std::uint32_t command = Little32(payload);
    const std::uint32_t parameter = Little32(payload + 4);
    const std::uint8_t* data = payload + USBHID::kDataOffset;
    if (std::any_of(payload + 8, payload + USBHID::kDataOffset, [](std::uint8_t b) { return b; })) {
        return {"payload bytes 8-15 are not zero"};
    }
    switch (command) {
        case USBHID::kLoad: {
            if (parameter > 48 || parameter % 12 != 0) {
                return {"load parameter " + std::to_string(parameter) +
                        " is not 0, 12, 24, 36 or 48"};
            }
            // The parameter counts 32-bit words: 12 means byte 48 and the largest, 48, means byte
            // 192. The checks above keep the offset inside the 256-byte buffer.
            const std::size_t offset = static_cast<std::size_t>(parameter) * 4;
            std::copy(data, data + USBHID::kLoadBytes, pageBuffer_.begin() + offset);
            return {};
        }
        case USBHID::kClosePage:
        case USBHID::kCloseHalfPage:
            return Close(command, parameter, data);
        case USBHID::kHold:
            held_ = true;
            return {};
        case USBHID::kRun:
            ++started_;  // the board leaves its bootloader without a word
            return {"", false};
        default:
            return {"unknown command " + HexText::Number(command)};
    }
}

SimulatedArmHidBoard::Outcome SimulatedArmHidBoard::Close(std::uint32_t command,
                                                          std::uint32_t parameter,
                                                          const std::uint8_t* data)
{
    if (parameter % 256 != 0) {
        return {"closing report for " + HexText::Number(parameter) +
                ", which is not a page address"};
    }
    if (command == USBHID::kClosePage) {
        // The closing report itself brings the last 16 bytes of the page, 240 to 255, after the
        // loads have filled what lies before them.
        std::copy(data, data + 16, pageBuffer_.begin() + 240);
        lowerHalfWritten_.reset();
        // An empty text from Program leaves the outcome without a refusal, so the page is
        // acknowledged by default.
        return {Program(parameter, 256)};
    }
    // Here the closing report brings bytes 96 to 127, the end of a 128-byte half. Both halves are
    // assembled at the start of the buffer.
    std::copy(data, data + 32, pageBuffer_.begin() + 96);
    std::uint32_t address = parameter;
    if (lowerHalfWritten_ && *lowerHalfWritten_ != parameter) {
        return {"upper half closed for page " + HexText::Number(parameter) + " while page " +
                HexText::Number(*lowerHalfWritten_) + " waits for its upper half"};
    }
    if (lowerHalfWritten_) {
        // For page 0x2100 the first closing report writes from 0x2100 and the second, with the
        // same parameter, from 0x2180.
        address += 128;
        lowerHalfWritten_.reset();
    } else {
        lowerHalfWritten_ = parameter;
    }
    return {Program(address, 128)};
}

std::string SimulatedArmHidBoard::Program(std::uint32_t address, std::size_t count)
{
    auto& bytes = flash_.Bytes();
    if (address < kBootloaderSize) {
        return "page " + HexText::Number(address) + " lies in the protected bootloader (below " +
               HexText::Number(kBootloaderSize) + ")";
    }
    if (address + count > bytes.size()) {
        return "page " + HexText::Number(address) + " lies past the flash's end " +
               HexText::Number(bytes.size());
    }
    // The bytes replace the old contents instead of being ANDed with them, so a page can be
    // rewritten without an erase command.
    std::copy(pageBuffer_.begin(), pageBuffer_.begin() + static_cast<std::ptrdiff_t>(count),
              bytes.begin() + address);
    MemoryChanged(flash_);
    return {};
}
