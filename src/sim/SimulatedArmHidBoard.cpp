/*
 * Plays a bootloader that collects a page in a 256-byte buffer and copies it to flash when a
 * closing report arrives. OnReceive checks the shape of a report, Handle decodes it and picks one
 * of three outcomes, and only Acknowledge sends a report back. The buffer and the half-page marker
 * live on between reports, so load reports must come before the closing report that stores them.
 */
#include "sim/SimulatedArmHidBoard.h"

#include <algorithm>
#include <stdexcept>

#include "USB/HidDevice.h"
#include "USB/USBHID.h"
#include "sim/SimBoardOptions.h"

namespace {

std::size_t FlashSize(SimBoardOptions& options)
{
    const long long size = options.TakeNumber("flash").value_or(256 * 1024);
    // Whole 256-byte pages keep a page write from straddling the end of flash. The smallest size,
    // 8192, is all bootloader and leaves nothing writable.
    if (size < static_cast<long long>(SimulatedArmHidBoard::kBootloaderSize) ||
        size > 16 * 1024 * 1024 || size % 256 != 0) {
        throw std::invalid_argument("--simulate: flash=" + std::to_string(size) + " in \"" +
                                    options.Text() +
                                    "\" must be a multiple of 256 from 8192 to 16777216");
    }
    return static_cast<std::size_t>(size);
}

// Lowest byte first: 00 20 00 00 reads as 0x2000. The top byte is made unsigned before the shift
// so that it never reaches the sign bit of an int.
std::uint32_t Little32(const std::uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

SimulatedArmHidBoard::SimulatedArmHidBoard(SimBoardOptions& options)
    : SimulatedBoard(options), flash_("flash", FlashSize(options))
{
    pageBuffer_.fill(0xFF);
    SetInterface(InterfaceClass::Hid, USBHID::kProductId, "Quennel ARM HID Bootloader");
    AddMemory(flash_);
}

void SimulatedArmHidBoard::OnReceive(const std::string& channel,
                                     const std::vector<std::uint8_t>& data)
{
    // The size test comes first because Handle reads at fixed offsets without checking. The
    // payload starts after the report id in byte 0.
    const Answer answer = channel == "hid" && data.size() == HidDevice::kReportSize
                              ? Handle(data.data() + 1)
                              : Answer::Refuse;
    if (answer == Answer::Refuse) {
        ++refused_;
    }
    if (answer != Answer::Acknowledge) {
        return;
    }
    std::vector<std::uint8_t> acknowledge(HidDevice::kReportSize, 0);
    acknowledge[1] = static_cast<std::uint8_t>(USBHID::kAcknowledge);
    Reply("hid", std::move(acknowledge));
}

SimulatedArmHidBoard::Answer SimulatedArmHidBoard::Handle(const std::uint8_t* payload)
{
    const std::uint32_t command = Little32(payload);
    const std::uint32_t parameter = Little32(payload + 4);
    const std::uint8_t* data = payload + USBHID::kDataOffset;
    switch (command) {
        case USBHID::kLoad: {
            const std::size_t offset = static_cast<std::size_t>(parameter) * 4;
            // The parameter counts 4-byte words, so 15 means offset 60. Limiting the parameter
            // itself also catches values whose product with 4 would wrap in a 32-bit size_t.
            if (parameter > 64 || offset + USBHID::kLoadBytes > pageBuffer_.size()) {
                return Answer::Refuse;
            }
            std::copy(data, data + USBHID::kLoadBytes, pageBuffer_.begin() + offset);
            return Answer::Acknowledge;
        }
        case USBHID::kClosePage:
            if (parameter % 256 != 0) {
                return Answer::Refuse;
            }
            // The closing report brings the last 16 bytes of the page itself, 240 to 255, so load
            // reports need not supply them.
            std::copy(data, data + 16, pageBuffer_.begin() + 240);
            lowerHalfWritten_.reset();
            Program(parameter, 256);
            return Answer::Acknowledge;
        case USBHID::kCloseHalfPage: {
            if (parameter % 256 != 0) {
                return Answer::Refuse;
            }
            // These 32 bytes end a 128-byte half, at 96 to 127. Both halves are assembled in the
            // first half of the buffer.
            std::copy(data, data + 32, pageBuffer_.begin() + 96);
            std::uint32_t address = parameter;
            // Two closings for 0x3000 write 0x3000 and then 0x3080. A closing for another page in
            // between starts that page's lower half and forgets this one.
            if (lowerHalfWritten_ == parameter) {
                address += 128;
                lowerHalfWritten_.reset();
            } else {
                lowerHalfWritten_ = parameter;
            }
            Program(address, 128);
            return Answer::Acknowledge;
        }
        case USBHID::kHold:
            held_ = true;
            return Answer::Acknowledge;
        case USBHID::kRun:
            ++started_;  // the board leaves its bootloader without a word
            return Answer::Silence;
        default:
            return Answer::Refuse;
    }
}

void SimulatedArmHidBoard::Program(std::uint32_t address, std::size_t count)
{
    auto& bytes = flash_.Bytes();
    if (address < kBootloaderSize || address + count > bytes.size()) {
        ++ignoredPages_;
        return;
    }
    // Bytes are replaced outright, so no erase has to come first.
    std::copy(pageBuffer_.begin(), pageBuffer_.begin() + static_cast<std::ptrdiff_t>(count),
              bytes.begin() + address);
}
