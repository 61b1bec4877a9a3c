/*
 * Models a bootloader that reads a byte stream, so commands, counts and program data may be split
 * or joined across transfers in any way. OnReceive writes bytes to flash while in the Data state
 * and otherwise gives them one at a time to Consume. Consume collects a count after a send or
 * receive command, and NumberComplete then checks it and starts the transfer. The state, the count
 * so far and the write position persist between transfers.
 */
#include "sim/boards/SimulatedArmBoard.h"

#include <algorithm>
#include <stdexcept>

#include "Files/HexText.h"
#include "USB/protocol/ArmBootloaderProtocol.h"
#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/SimUsbPipeDevice.h"

namespace {

using namespace ArmBootloader;

constexpr std::uint8_t kTooLarge = '!';

}  // namespace

SimulatedArmBoard::SimulatedArmBoard(SimBoardOptions& options) : SimulatedBoard(options)
{
    const auto chunk = options.TakeNumber("chunk").value_or(0);
    if (chunk < 0 || chunk > static_cast<long long>(kFlashSize)) {
        throw std::invalid_argument("--simulate: chunk in \"" + options.Text() + "\" must be 0.." +
                                    std::to_string(kFlashSize));
    }
    chunk_ = static_cast<std::size_t>(chunk);
    if (const auto reappear = options.TakeNumber("reappear")) {
        // The upper limit of one day, 86400000 ms, also makes the cast to int below lossless.
        // Without the key reappearMs_ stays empty.
        if (*reappear < 0 || *reappear > 24LL * 3600 * 1000) {
            throw std::invalid_argument("--simulate: reappear in \"" + options.Text() +
                                        "\" must be 0..86400000 ms");
        }
        reappearMs_ = static_cast<int>(*reappear);
    }
    SetInterface(InterfaceClass::ArmPipe, kProductId, "Quennel ARM Bootloader");
    // The bootloader's own code.
    auto& flash = flash_.Bytes();
    // Fills the bootloader area with a fixed pattern (0x3C, 0x37, ...) so that it differs from
    // erased flash and a stray write there shows up.
    for (std::size_t i = 0; i < kApplicationStart; ++i) {
        flash[i] = static_cast<std::uint8_t>(0x3C ^ (i * 11));
    }
    AddMemory(flash_);
}

void SimulatedArmBoard::Answer(std::vector<std::uint8_t> bytes)
{
    Reply(SimUsbPipeDevice::Channel(InEndpoint()), std::move(bytes));
}

void SimulatedArmBoard::OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data)
{
    if (channel != SimUsbPipeDevice::Channel(0x01)) {
        return;
    }
    std::size_t i = 0;
    while (i < data.size()) {
        if (state_ == State::Data) {
            // Program bytes go straight to the erased pages.
            const std::size_t n = std::min(remaining_, data.size() - i);
            auto& flash = flash_.Bytes();
            for (std::size_t k = 0; k < n; ++k) {
                flash[writeAt_ + k] &= data[i + k];
            }
            writeAt_ += n;
            remaining_ -= n;
            i += n;
            MemoryChanged(flash_);
            if (remaining_ == 0) {
                state_ = State::Command;
            }
        } else {
            Consume(data[i++]);
        }
    }
}

void SimulatedArmBoard::Consume(std::uint8_t byte)
{
    if (state_ == State::Number) {
        number_.push_back(byte);
        if (number_.size() == kNumberSize) {
            // The state is reset before the call because NumberComplete may switch it to Data; the
            // other way round would undo that.
            state_ = State::Command;
            NumberComplete(GetNumber(number_.data()));
        }
        return;
    }
    switch (byte) {
        case ReceiveProgram:
        case SendProgram:
            command_ = byte;
            number_.clear();
            state_ = State::Number;
            Answer({Ready});
            break;
        case RunProgram:
            ++starts_;
            // The answer is queued before the board changes its identity and is told to leave, so
            // the host can still read it.
            Answer({Done});
            // The application does not speak the bootloader's protocol.
            SetInterface(InterfaceClass::Hid, kApplicationProductId, "Quennel ARM Application");
            LeaveAfterReply(SimUsbPipeDevice::Channel(InEndpoint()), reappearMs_);
            break;
        default:
            Refuse(SimUsbPipeDevice::Channel(0x01), {&byte, 1},
                   "unknown command letter " + HexText::Number(byte));
            break;
    }
}

void SimulatedArmBoard::NumberComplete(std::uint32_t count)
{
    // The limit is 262144 - 8192 = 253952 bytes. A larger count changes no flash, and the state is
    // already back at Command for the next letter.
    if (count > kFlashSize - kApplicationStart) {
        std::uint8_t number[kNumberSize];
        PutNumber(number, count);
        Refuse(SimUsbPipeDevice::Channel(0x01), number,
               "count " + std::to_string(count) + " exceeds the " +
                   std::to_string(kFlashSize - kApplicationStart) +
                   " bytes of flash above the bootloader");
        Answer({kTooLarge});
        return;
    }
    Answer({Ready});
    auto& flash = flash_.Bytes();
    if (command_ == ReceiveProgram) {
        // Rounds the count up to whole pages: 300 bytes give (300 + 255) / 256 = 2 pages, so 512
        // bytes are erased.
        const std::size_t end = kApplicationStart + (count + kPageSize - 1) / kPageSize * kPageSize;
        std::fill(flash.begin() + kApplicationStart, flash.begin() + static_cast<long>(end), 0xFF);
        MemoryChanged(flash_);
        writeAt_ = kApplicationStart;
        remaining_ = count;
        // With a count of 0 no data follow, and entering Data would leave nothing to bring the
        // state back to Command before the next transfer.
        if (count > 0) {
            state_ = State::Data;
        }
        return;
    }
    // The piece is at least 1, so the loop always advances. With chunk=100 a count of 250 goes out
    // as 100, 100 and 50 bytes.
    const std::size_t piece = chunk_ == 0 ? std::max<std::size_t>(count, 1) : chunk_;
    for (std::size_t offset = 0; offset < count; offset += piece) {
        const auto from = flash.begin() + static_cast<long>(kApplicationStart + offset);
        Answer(std::vector<std::uint8_t>(
            from, from + static_cast<long>(std::min(piece, count - offset))));
    }
    Answer({Done});
}
