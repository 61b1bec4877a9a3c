/*
 * Plays the chip side of a packet bootloader: OnReceive takes a packet from endpoint 1, has it
 * checked by Malformed, carried out on the simulated PIC18 by Answer, and sends the result on the
 * IN endpoint. Answer relies on that check for exact sizes and counts, so the check has to stay in
 * front of it. A refused packet gets no reply. The constructor picks the chip model from the board
 * kind and registers the chip's three memories, whose changes are announced through MemoryChanged.
 */
#include "sim/boards/SimulatedPicBoard.h"

#include <stdexcept>

#include "Files/HexText.h"
#include "USB/protocol/PicBootloaderProtocol.h"
#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/SimUsbPipeDevice.h"

namespace {

using namespace PicBootloader;

// The version reply sends the minor byte ahead of the major one, so this pair goes out as 0x0A,
// 0x01.
constexpr std::uint8_t kVersionMinor = 0x0A;
constexpr std::uint8_t kVersionMajor = 0x01;
// How long the chip takes: a table read is quick, erasing and programming take a while.
constexpr int kReadLatencyMs = 1;
constexpr int kWriteLatencyMs = 2;

// Takes a numeric key and checks it against inclusive bounds. An absent key yields the fallback,
// which passes through the same check, so it must lie within the bounds too. A value outside them
// throws and the board is not built.
long long TakeInRange(SimBoardOptions& options, const std::string& key, long long low,
                      long long high, long long fallback)
{
    const auto value = options.TakeNumber(key).value_or(fallback);
    if (value < low || value > high) {
        throw std::invalid_argument("--simulate: " + key + " in \"" + options.Text() +
                                    "\" must be " + std::to_string(low) + ".." +
                                    std::to_string(high));
    }
    return value;
}

}  // namespace

SimulatedPicBoard::SimulatedPicBoard(SimBoardOptions& options, int kind) : SimulatedBoard(options)
{
    const Board* board = BoardOfKind(kind);
    const SimulatedPic18Chip::Model* model =
        board ? SimulatedPic18Chip::ModelForChipId(board->chipId) : nullptr;
    if (!model) {
        throw std::invalid_argument("--simulate: kind " + std::to_string(kind) +
                                    " is not a PIC bootloader board");
    }
    protected_ = TakeInRange(options, "protect", 0, 1, 0) != 0;
    const auto revision = TakeInRange(options, "rev", 0, 31, 2);
    // The revision is ORed into the model's device id only to form the default: with devid given,
    // rev is still range-checked but has no effect.
    const auto deviceId = TakeInRange(options, "devid", 0, 0xFFFF, model->deviceId | revision);
    chip_ = std::make_unique<SimulatedPic18Chip>(*model, static_cast<std::uint16_t>(deviceId));

    SetInterface(InterfaceClass::MchpPipe, board->productId,
                 std::string("Quennel USB Bootloader (") + model->name + ")");
    AddMemory(chip_->Flash());
    AddMemory(chip_->Eeprom());
    AddMemory(chip_->Config());
}

void SimulatedPicBoard::OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data)
{
    if (channel != SimUsbPipeDevice::Channel(0x01)) {
        Refuse(channel, data, "data on an endpoint the bootloader does not read");
        return;
    }
    if (const std::string malformed = Malformed(data); !malformed.empty()) {
        Refuse(channel, data, malformed);
        return;
    }
    if (auto reply = Answer(data)) {
        // data[0] exists because Malformed turned away empty packets. Erases and writes are
        // answered after 2 ms, reads and the version query after 1 ms.
        const bool slow = data[0] == WriteFlash || data[0] == EraseFlash ||
                          data[0] == WriteEeprom || data[0] == WriteConfig;
        Reply(SimUsbPipeDevice::Channel(InEndpoint()), std::move(*reply),
              slow ? kWriteLatencyMs : kReadLatencyMs);
    }
}

// Returns the reason for a refusal, or an empty string for a packet that fits. The length is
// tested before packet[1] is read, so a one-byte packet never has its missing count byte looked
// at.
std::string SimulatedPicBoard::Malformed(const std::vector<std::uint8_t>& packet)
{
    if (packet.empty()) {
        return "empty packet";
    }
    const std::size_t size = packet.size();
    const auto wrongLength = [&](std::size_t expected) {
        return "command " + HexText::Number(packet[0]) + " in a packet of " + std::to_string(size) +
               " bytes, expected " + std::to_string(expected);
    };
    switch (packet[0]) {
        case RunApplication:
            return size == 1 ? std::string() : wrongLength(1);
        case ReadVersion:
            return size == 2 ? std::string() : wrongLength(2);
        case ReadFlash:
        case ReadEeprom:
        case ReadConfig:
            if (size != static_cast<std::size_t>(kHeaderSize)) {
                return wrongLength(kHeaderSize);
            }
            return packet[1] >= 1 && packet[1] <= kMaxReadData
                       ? std::string()
                       : "read of " + std::to_string(packet[1]) + " bytes, expected 1.." +
                             std::to_string(kMaxReadData);
        case WriteFlash:
        case WriteEeprom:
        case WriteConfig:
            if (size != static_cast<std::size_t>(kHeaderSize + kRowSize)) {
                return wrongLength(kHeaderSize + kRowSize);
            }
            // Writes come in whole rows only, so a sender has to fill up a shorter piece of data
            // before sending it.
            return packet[1] == kRowSize
                       ? std::string()
                       : "write of " + std::to_string(packet[1]) +
                             " bytes, expected the row size " + std::to_string(kRowSize);
        case EraseFlash:
            if (size != static_cast<std::size_t>(kHeaderSize)) {
                return wrongLength(kHeaderSize);
            }
            return packet[1] == 1 ? std::string()
                                  : "erase of " + std::to_string(packet[1]) + " pieces, expected 1";
        default:
            return "unknown command " + HexText::Number(packet[0]);
    }
}

// The reply repeats the request's header and then carries the bytes read. Program and
// configuration reads share the table-read path, where the address alone selects what is read.
std::vector<std::uint8_t> SimulatedPicBoard::ReadReply(const std::vector<std::uint8_t>& packet,
                                                       bool eeprom)
{
    // The reply never outgrows one packet.
    const int count = std::min<int>(packet[1], kMaxReadData);
    std::vector<std::uint8_t> reply(packet.begin(), packet.begin() + kHeaderSize);
    const std::uint32_t address = AddressOf(packet);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        std::uint8_t value = 0;
        if (eeprom) {
            value = protected_ ? 0 : chip_->ReadEeprom(static_cast<std::uint8_t>(at));
        } else {
            // Protection blanks only addresses below the flash size. Reads above it still go to
            // the chip, so configuration stays readable on a protected board.
            const bool flash = at < chip_->GetModel().flashSize;
            value = protected_ && flash ? 0 : chip_->TableRead(at);
        }
        reply.push_back(value);
    }
    return reply;
}

// Carries out one packet; an empty result means no reply is sent. RunApplication comes before the
// size checks because it is a single byte, and ReadVersion before the header check because it has
// only two.
std::optional<std::vector<std::uint8_t>> SimulatedPicBoard::Answer(
    const std::vector<std::uint8_t>& packet)
{
    if (packet.empty()) {
        return std::nullopt;
    }
    const std::uint8_t command = packet[0];
    if (command == RunApplication) {
        ++starts_;
        return std::nullopt;
    }
    if (packet.size() < 2) {
        return std::nullopt;
    }
    if (command == ReadVersion) {
        return std::vector<std::uint8_t>{ReadVersion, 0x02, kVersionMinor, kVersionMajor};
    }
    if (packet.size() < static_cast<std::size_t>(kHeaderSize)) {
        return std::nullopt;
    }
    const std::uint32_t address = AddressOf(packet);
    // Data bytes of a write: as many as the length says and the packet holds.
    const std::span<const std::uint8_t> data(
        packet.data() + kHeaderSize, std::min<std::size_t>(packet[1], packet.size() - kHeaderSize));
    switch (command) {
        case ReadFlash:
        case ReadConfig:
            return ReadReply(packet, false);
        case ReadEeprom:
            return ReadReply(packet, true);
        case WriteFlash:
            chip_->ProgramFlash(address, data);
            MemoryChanged(chip_->Flash());
            return std::vector<std::uint8_t>{command};
        case EraseFlash:
            for (int piece = 0; piece < packet[1]; ++piece) {
                chip_->EraseFlashPiece(address + static_cast<std::uint32_t>(piece * kEraseSize));
            }
            MemoryChanged(chip_->Flash());
            return std::vector<std::uint8_t>{command};
        case WriteEeprom:
            // The address is cut to eight bits for each byte, so data starting at 0xF8 would put
            // its ninth byte at 0x00.
            for (std::size_t i = 0; i < data.size(); ++i) {
                chip_->WriteEeprom(static_cast<std::uint8_t>(address + i), data[i]);
            }
            MemoryChanged(chip_->Eeprom());
            return std::vector<std::uint8_t>{command};
        case WriteConfig:
            chip_->WriteConfig(address, data);
            MemoryChanged(chip_->Config());
            return std::vector<std::uint8_t>{command};
        default:
            return std::nullopt;
    }
}
