/*
 * Plays the PIC bootloader boards: a command packet arrives, is carried out on a simulated chip,
 * and the reply goes back after a short delay. The constructor picks the chip model from the board
 * kind and shares the chip's three memories with the base class. OnReceive filters the channel and
 * sets the delay, while Answer checks the packet and decides whether there is a reply at all. Read
 * protection is applied when reading only.
 */
#include "sim/SimulatedPicBoard.h"

#include <stdexcept>

#include "USB/PicBootloaderProtocol.h"
#include "sim/SimBoardOptions.h"
#include "sim/SimUsbPipeDevice.h"

namespace {

using namespace PicBootloader;

constexpr std::uint8_t kVersionMinor = 0x0A;
constexpr std::uint8_t kVersionMajor = 0x01;
// How long the chip takes: a table read is quick, erasing and programming take a while.
constexpr int kReadLatencyMs = 1;
constexpr int kWriteLatencyMs = 2;

// Both limits are allowed. The fallback goes through the same check as a given value.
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
    // Covers both failures: a kind that has no board and a board whose chip has no model.
    if (!model) {
        throw std::invalid_argument("--simulate: kind " + std::to_string(kind) +
                                    " is not a PIC bootloader board");
    }
    protected_ = TakeInRange(options, "protect", 0, 1, 0) != 0;
    const auto revision = TakeInRange(options, "rev", 0, 31, 2);
    // The revision fills the low five bits, so a model id of 0x1200 with rev=3 would give 0x1203.
    // A given devid replaces the whole value; rev is still taken and checked, so giving both is
    // accepted.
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
        return;
    }
    if (auto reply = Answer(data)) {
        // Reading data[0] is fine here because Answer gives no reply to an empty packet.
        const bool slow = data[0] == WriteFlash || data[0] == EraseFlash ||
                          data[0] == WriteEeprom || data[0] == WriteConfig;
        Reply(SimUsbPipeDevice::Channel(InEndpoint()), std::move(*reply),
              slow ? kWriteLatencyMs : kReadLatencyMs);
    }
}

// The reply is the request's header followed by the data. The caller must have checked that the
// packet holds a full header.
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
            // Only the low 8 bits of the address count, so 0x105 reads cell 5.
            value = protected_ ? 0 : chip_->ReadEeprom(static_cast<std::uint8_t>(at));
        } else {
            const bool flash = at < chip_->GetModel().flashSize;
            // Protection blanks just the addresses below the flash size. What lies above, such as
            // configuration, stays readable, whichever of the two read commands asked.
            value = protected_ && flash ? 0 : chip_->TableRead(at);
        }
        reply.push_back(value);
    }
    return reply;
}

std::optional<std::vector<std::uint8_t>> SimulatedPicBoard::Answer(
    const std::vector<std::uint8_t>& packet)
{
    if (packet.empty()) {
        return std::nullopt;
    }
    const std::uint8_t command = packet[0];
    // The length checks grow step by step: this command needs one byte, ReadVersion two, and the
    // rest a full header. Moving this test below them would lose one-byte start commands.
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
    // Past this point the header can be read, and subtracting its size from the packet size below
    // cannot wrap.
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
            return std::vector<std::uint8_t>{command};
        case EraseFlash:
            // Here the length byte counts pieces, not bytes: 3 erases at address, address +
            // kEraseSize and address + 2 * kEraseSize.
            for (int piece = 0; piece < packet[1]; ++piece) {
                chip_->EraseFlashPiece(address + static_cast<std::uint32_t>(piece * kEraseSize));
            }
            return std::vector<std::uint8_t>{command};
        case WriteEeprom:
            for (std::size_t i = 0; i < data.size(); ++i) {
                // The address wraps after 255, so a two-byte write at 0xFF fills cells 0xFF and
                // 0x00.
                chip_->WriteEeprom(static_cast<std::uint8_t>(address + i), data[i]);
            }
            return std::vector<std::uint8_t>{command};
        case WriteConfig:
            chip_->WriteConfig(address, data);
            return std::vector<std::uint8_t>{command};
        default:
            // An unknown command gets no reply, just like a packet that is too short.
            return std::nullopt;
    }
}
