/*
 * Plays a USB bootloader for dsPIC chips: the constructor picks the board and the chip model, and
 * each transfer from the host is then checked, carried out on the simulated chip and answered.
 * OnReceive filters by channel and transfer size, and Answer picks a handler by the first byte.
 * The handlers check length, parameters and address range before they touch the chip. A refusal
 * records its reason and answers with a single 0xFF byte. On chips with long rows, program writes
 * gather in a row buffer that lives from packet to packet, until the row's last packet arrives or
 * a reset, an erase or another row drops it.
 */
#include "sim/boards/SimulatedDspicBoard.h"

#include <algorithm>
#include <stdexcept>

#include "USB/protocol/DspicBootloaderProtocol.h"
#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/SimUsbPipeDevice.h"

namespace {

using namespace DspicBootloader;

// Ties a board kind to the interface and product id it shows to the host.
struct BoardKind {
    int kind;
    InterfaceClass interfaceClass;
    std::uint16_t productId;
    const char* description;
};

constexpr BoardKind kKinds[] = {
    {6, InterfaceClass::MchpPipe, 0x00B0, "Quennel dsPIC Bootloader"},
    {16, InterfaceClass::WinUsbKX330, 0x00B1, "Quennel KX330"},
    {20, InterfaceClass::WinUsbTB5203, 0x0026, "Quennel TB5203"},
    {21, InterfaceClass::WinUsbTB5206, 0x0028, "Quennel TB5206"},
    {22, InterfaceClass::WinUsbTB5202, 0x0024, "Quennel TB5202"},
    {23, InterfaceClass::WinUsbTB5204, 0x0029, "Quennel TB5204"},
};

constexpr int kReadLatencyMs = 1;
constexpr int kWriteLatencyMs = 2;
constexpr int kEraseLatencyMs = 50;
// Sent alone, as a reply of one byte, in place of the command's own answer.
constexpr std::uint8_t kNotAccepted = 0xFF;
// Memory spaces of the read packets.
constexpr std::uint16_t kProgramSpace = 0;
constexpr std::uint16_t kEepromSpace = 1;
constexpr std::uint16_t kConfigSpace = 2;
// Bytes one instruction takes in a packet: three of program and one phantom byte. It covers two
// address units, so byte counts are twice the address distance.
constexpr std::size_t kSlot = 4;

// Pads to at least six digits: 0x1000 is written as 0x001000.
std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

SimulatedDspicBoard::SimulatedDspicBoard(SimBoardOptions& options, int kind)
    : SimulatedBoard(options), kind_(kind)
{
    const BoardKind* board = nullptr;
    for (const BoardKind& candidate : kKinds) {
        if (candidate.kind == kind) {
            board = &candidate;
        }
    }
    if (!board) {
        throw std::invalid_argument("--simulate: kind " + std::to_string(kind) +
                                    " is not a dsPIC bootloader board");
    }
    const std::string chipName = options.Take("chip").value_or("33EP256MU806");
    const SimulatedDspicChip::Model* model = SimulatedDspicChip::ModelNamed(chipName);
    if (!model) {
        throw std::invalid_argument("--simulate: chip=" + chipName + " in \"" + options.Text() +
                                    "\" is not 33EP256MU806, 33EP512MU810, 33FJ128GP802 or 30F4011");
    }
    chip_ = std::make_unique<SimulatedDspicChip>(*model);
    // The option replaces only the id reported on a reset; the chip's sizes and parameters still
    // come from the model.
    const auto devid = options.TakeNumber("devid").value_or(model->deviceId);
    if (devid < 0 || devid > 0xFFFF) {
        throw std::invalid_argument("--simulate: devid in \"" + options.Text() +
                                    "\" must be 0..0xFFFF");
    }
    deviceId_ = static_cast<std::uint16_t>(devid);
    SetInterface(board->interfaceClass, board->productId,
                 std::string(board->description) + " (" + model->name + ")");
    AddMemory(chip_->Flash());
    // A chip without EEPROM shows no EEPROM memory at all.
    if (model->eepromWords > 0) {
        AddMemory(chip_->Eeprom());
    }
    AddMemory(chip_->Config());
    if (kind_ == 21) {
        AddMemory(avrFuses_);
    }
}

void SimulatedDspicBoard::OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data)
{
    // Kept for the length of the call so that Record can name the channel and bytes from deep
    // inside a handler, without each one passing them along.
    receivingChannel_ = channel;
    receiving_ = data;
    // Data on another endpoint is recorded but gets no reply, not even 0xFF.
    if (channel != SimUsbPipeDevice::Channel(0x01)) {
        Record("data on " + channel);
        return;
    }
    // The size is settled here, so later code can count on 64 bytes from a WinUSB board and index
    // into them.
    if (WinUsb() && data.size() != 64) {
        Reply(SimUsbPipeDevice::Channel(InEndpoint()), *NotAccepted("a transfer of " +
                                                               std::to_string(data.size()) +
                                                               " bytes, not 64"));
        return;
    }
    if (auto reply = Answer(data)) {
        const std::uint8_t command = data.empty() ? 0 : data[0];
        // A command that writes or erases keeps the --sim-state files current.
        if (command == EraseFlash || command == DspicBootloader::WriteFlash ||
            command == DspicBootloader::WriteEeprom || command == DspicBootloader::WriteConfig) {
            // The test above looks at the command byte alone, so a refused write, or one that only
            // filled part of a row, comes through here too.
            for (const SimulatedMemory* memory : Memories()) {
                MemoryChanged(*memory);
            }
        }
        // An erase takes longest and the three reads are quickest; run, reset and refused unknown
        // commands share the write latency.
        const int latency = command == EraseFlash ? kEraseLatencyMs
                            : command == ReadFlash || command == ReadEeprom || command == ReadConfig
                                ? kReadLatencyMs
                                : kWriteLatencyMs;
        Reply(SimUsbPipeDevice::Channel(InEndpoint()), std::move(*reply), latency);
    }
}

// Records the reason and gives the refusal reply, so a handler can refuse in one return statement.
std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::NotAccepted(const std::string& reason)
{
    Record(reason);
    return Packet{kNotAccepted};
}

// Records a refusal without deciding the reply. Handlers also call it for mishaps after which they
// still answer with success, such as a write over unerased memory.
void SimulatedDspicBoard::Record(const std::string& reason)
{
    Refuse(receivingChannel_, receiving_, reason);
}

// For a WinUSB board, length means where the content ends: with length 9, bytes 9 to 63 must be 0.
// Other boards must send exactly that many bytes.
bool SimulatedDspicBoard::LengthIs(const Packet& packet, std::size_t length) const
{
    // A WinUSB board takes 64-byte transfers: the packet, then zeros up to the transfer's end.
    if (WinUsb()) {
        return packet.size() == 64 && std::all_of(packet.begin() + static_cast<long>(length),
                                                  packet.end(), [](std::uint8_t b) { return b == 0; });
    }
    return packet.size() == length;
}

// Lets a read request come either as the bare header or filled up to a full packet; without WinUSB
// the filler bytes are not looked at.
bool SimulatedDspicBoard::LengthIn(const Packet& packet, std::size_t a, std::size_t b) const
{
    return LengthIs(packet, a) || LengthIs(packet, b);
}

// Run, reset and the AVR fuse packet come first because they do not have the header that the other
// commands share. The order of the tests therefore matters.
std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::Answer(const Packet& packet)
{
    if (packet.empty()) {
        return NotAccepted("an empty packet");
    }
    const std::uint8_t command = packet[0];
    if (command == Run) {
        if (!LengthIs(packet, 1)) {
            return NotAccepted("run packet of " + std::to_string(packet.size()) + " bytes");
        }
        ++starts_;
        return Packet{Run};
    }
    if (command == ResetAndIdentify) {
        // The length is tested first, so the bytes after it are read only from a packet of the
        // right size.
        if (!LengthIs(packet, kIdentifySize) || packet[1] != 0 || packet[2] != 0 ||
            packet[3] != 0 || packet[4] != 0x01) {
            return NotAccepted("malformed reset packet");
        }
        // The buffered part of the row is lost and never reaches the chip. This is recorded, but
        // the reset itself still succeeds.
        if (rowStart_) {
            Record("reset with the row at " + Hex(*rowStart_) + " incomplete");
            rowStart_.reset();
        }
        // The id goes out high byte first: 0x1234 is sent as 12 34, then two zeros.
        return Packet{ResetAndIdentify, static_cast<std::uint8_t>(deviceId_ >> 8),
                      static_cast<std::uint8_t>(deviceId_), 0, 0};
    }
    // This packet shares its command byte with the configuration write, so it has to be recognised
    // by its next three bytes before ConfigForm can take it.
    if (kind_ == 21 && packet.size() >= 4 && command == WriteConfig && packet[1] == kAvrFuses[1] &&
        packet[2] == kAvrFuses[2] && packet[3] == kAvrFuses[3]) {
        if (!std::all_of(packet.begin() + 4, packet.end(), [](std::uint8_t b) { return b == 0; })) {
            return NotAccepted("AVR fuse packet with trailing bytes");
        }
        std::copy(packet.begin() + 1, packet.begin() + 4, avrFuses_.Bytes().begin());
        return Packet{WriteConfig};
    }
    // The handlers below read the address, the count in byte 4 and both parameters without a size
    // test of their own, so a packet shorter than the header must stop here.
    if (packet.size() < static_cast<std::size_t>(kHeaderSize)) {
        return NotAccepted("packet of " + std::to_string(packet.size()) + " bytes for command " +
                      std::to_string(command));
    }
    // WinUSB boards use one fixed layout for configuration; the handlers with an address and a
    // count serve the other boards.
    if (WinUsb() && (command == ReadConfig || command == WriteConfig)) {
        return ConfigForm(packet);
    }
    switch (command) {
        case ReadFlash:
            return AnswerReadProgram(packet);
        case DspicBootloader::WriteFlash:
            return AnswerWriteProgram(packet);
        case EraseFlash:
            return AnswerErase(packet);
        case DspicBootloader::ReadEeprom:
            return AnswerReadEeprom(packet);
        case DspicBootloader::WriteEeprom:
            return AnswerWriteEeprom(packet);
        case DspicBootloader::ReadConfig:
            return AnswerReadConfig(packet);
        case DspicBootloader::WriteConfig:
            return AnswerWriteConfig(packet);
        default:
            return NotAccepted("unknown command " + std::to_string(command));
    }
}

std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerReadProgram(const Packet& packet)
{
    const std::uint32_t address = AddressOf(packet);
    const int count = packet[4];
    // The count must be whole instructions: 4 to 32 bytes in steps of 4.
    if (!LengthIn(packet, kHeaderSize, kFullPacket) || count == 0 || count > kDataSize ||
        count % kSlot != 0) {
        return NotAccepted("program read of " + std::to_string(count) + " bytes");
    }
    if (FirstParameter(packet) != kProgramSpace ||
        SecondParameter(packet) != SimulatedDspicChip::kProgramWidth) {
        return NotAccepted("program read parameters are not space 0, width 24");
    }
    // Two bytes make one address unit, so 32 bytes cover 16 units, or eight instructions.
    if (!chip_->InProgram(address, static_cast<std::uint32_t>(count / 2))) {
        return NotAccepted("program read at " + Hex(address) + " outside the chip");
    }
    // The reply repeats the request's header, then carries the data.
    Packet reply(packet.begin(), packet.begin() + kHeaderSize);
    const bool keepsPhantom = kind_ == 21 || kind_ == 23;
    for (int slot = 0; slot < count / static_cast<int>(kSlot); ++slot) {
        const auto bytes = chip_->Slot(address + 2 * static_cast<std::uint32_t>(slot));
        reply.insert(reply.end(), bytes.begin(), bytes.begin() + 3);
        // Two kinds hand back the fourth byte as stored; the others report it as 0.
        reply.push_back(keepsPhantom ? bytes[3] : 0);
    }
    return reply;
}

// Takes 32 bytes, eight instructions, per packet. Depending on the chip's write unit they go
// straight to the chip or wait in row_ until the row is finished.
std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerWriteProgram(const Packet& packet)
{
    const auto& model = chip_->GetModel();
    const std::uint32_t address = AddressOf(packet);
    if (!LengthIs(packet, kFullPacket) || packet[4] != kDataSize) {
        return NotAccepted("program write packet is not 41 bytes carrying 32");
    }
    if (FirstParameter(packet) != model.programNvmcon ||
        SecondParameter(packet) != model.programUnit) {
        return NotAccepted("program write parameters are not this chip's");
    }
    // A packet covers 16 address units and must start on a multiple of 16, so 0x1010 is taken and
    // 0x1008 is refused.
    if (address % 16 != 0 || !chip_->InProgram(address, 16)) {
        return NotAccepted("program write at " + Hex(address) + " outside the chip or unaligned");
    }
    if (address >= chip_->BootloaderStart()) {
        return NotAccepted("program write at " + Hex(address) + " into the bootloader");
    }
    const bool keepsPhantom = kind_ == 21 || kind_ == 23;
    Packet slots(packet.begin() + kHeaderSize, packet.begin() + kFullPacket);
    // Visits bytes 3, 7, 11 and so on up to 31, the phantom byte of each slot.
    for (std::size_t i = kSlot - 1; i < slots.size(); i += kSlot) {
        if (!keepsPhantom && slots[i] != 0) {
            return NotAccepted("program write at " + Hex(address) + " with a phantom byte not 0");
        }
    }
    // The unit counts instructions, each two address units wide. A unit of 64 gives a row of 128
    // units, which is 256 bytes or eight packets.
    const std::uint32_t rowUnits = 2 * model.programUnit;
    // A unit of eight instructions or fewer fits in one packet, so nothing needs to be buffered.
    if (rowUnits <= 16) {
        if (!chip_->Program(address, slots)) {
            Record("program write at " + Hex(address) + " over unerased memory");
        }
        return Packet{DspicBootloader::WriteFlash};
    }
    // Integer division rounds down to the start of the row: 0x1050 with rows of 0x80 gives 0x1000.
    const std::uint32_t rowStart = address / rowUnits * rowUnits;
    // Only one row is held at a time. Moving to another drops the unfinished one, and none of its
    // data reaches the chip.
    if (rowStart_ && *rowStart_ != rowStart) {
        Record("row at " + Hex(*rowStart_) + " left incomplete");
        rowStart_.reset();
    }
    if (!rowStart_) {
        rowStart_ = rowStart;
        // Filled with 0xFF, the erased value, so packets skipped inside the row clear no bits when
        // it is programmed.
        row_.assign(2 * rowUnits, 0xFF);
        rowNext_ = rowStart;
    }
    // Addresses may jump ahead within a row but not repeat or go back. A refusal here keeps what
    // the row already holds.
    if (address < rowNext_) {
        return NotAccepted("program write at " + Hex(address) + " out of order in its row");
    }
    // Two bytes belong to each address unit: 0x1050 in a row from 0x1000 goes to offset 0xA0.
    std::copy(slots.begin(), slots.end(), row_.begin() + 2 * (address - rowStart));
    rowNext_ = address + 16;
    // The packet that reaches the row's end triggers programming, even if earlier ones were
    // skipped.
    if (rowNext_ == rowStart + rowUnits) {
        ProgramRow();
    }
    return Packet{DspicBootloader::WriteFlash};
}

// Needs rowStart_ to be set. The buffer is given up whether or not the chip took the row cleanly,
// so the next write starts afresh.
void SimulatedDspicBoard::ProgramRow()
{
    if (!chip_->Program(*rowStart_, row_)) {
        Record("row at " + Hex(*rowStart_) + " programmed over unerased memory");
    }
    rowStart_.reset();
}

std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerErase(const Packet& packet)
{
    const auto& model = chip_->GetModel();
    if (!LengthIs(packet, kHeaderSize) || AddressOf(packet) != 0) {
        return NotAccepted("malformed erase packet");
    }
    if (FirstParameter(packet) != model.eraseNvmcon || SecondParameter(packet) != model.eraseUnit) {
        return NotAccepted("erase parameters are not this chip's");
    }
    // The bootloader erases up to the size the packet gives (bits 8-15 of the program size).
    const auto sizeByte = static_cast<std::uint8_t>(model.instructions >> 8);
    if (packet[4] != sizeByte) {
        return NotAccepted("erase packet size byte " + Hex(packet[4]) + " is not this chip's " +
                           Hex(sizeByte));
    }
    chip_->EraseProgram();
    // A half-filled row is dropped without a record, unlike on a reset.
    rowStart_.reset();
    return Packet{EraseFlash};
}

std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerReadEeprom(const Packet& packet)
{
    const std::uint32_t address = AddressOf(packet);
    const int count = packet[4];
    if (!LengthIn(packet, kHeaderSize, kFullPacket) || count == 0 || count > kDataSize ||
        count % 2 != 0) {
        return NotAccepted("EEPROM read of " + std::to_string(count) + " bytes");
    }
    // Zero is refused on its own because a chip without EEPROM expects width 0 here, and a request
    // with 0 would otherwise match it.
    if (FirstParameter(packet) != kEepromSpace || SecondParameter(packet) == 0 ||
        SecondParameter(packet) != (chip_->GetModel().eepromWords ? SimulatedDspicChip::kEepromWidth : 0)) {
        return NotAccepted("EEPROM read parameters are not this chip's");
    }
    // EEPROM addresses advance by one per byte, so the count is passed whole, not halved as for
    // program memory.
    if (!chip_->InEeprom(address, static_cast<std::uint32_t>(count))) {
        return NotAccepted("EEPROM read at " + Hex(address) + " outside the EEPROM");
    }
    Packet reply(packet.begin(), packet.begin() + kHeaderSize);
    for (int i = 0; i < count; i += 2) {
        const std::uint16_t word = chip_->EepromWord(address + static_cast<std::uint32_t>(i));
        // Each word goes out low byte first: 0x1234 becomes 34 12.
        reply.push_back(static_cast<std::uint8_t>(word));
        reply.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return reply;
}

// Writes 16 words per packet, low byte first. The whole range is checked beforehand, so a refused
// packet changes no word.
std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerWriteEeprom(const Packet& packet)
{
    const auto& model = chip_->GetModel();
    const std::uint32_t address = AddressOf(packet);
    if (!LengthIs(packet, kFullPacket) || packet[4] != kDataSize) {
        return NotAccepted("EEPROM write packet is not 41 bytes carrying 32");
    }
    if (model.eepromWords == 0 || FirstParameter(packet) != model.eepromNvmcon ||
        SecondParameter(packet) != 1) {
        return NotAccepted("EEPROM write parameters are not this chip's");
    }
    if (!chip_->InEeprom(address, kDataSize)) {
        return NotAccepted("EEPROM write at " + Hex(address) + " outside the EEPROM");
    }
    for (int i = 0; i < kDataSize; i += 2) {
        chip_->WriteEepromWord(address + static_cast<std::uint32_t>(i), packet[kHeaderSize + i],
                               packet[kHeaderSize + i + 1]);
    }
    return Packet{DspicBootloader::WriteEeprom};
}

std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerReadConfig(const Packet& packet)
{
    const std::uint32_t address = AddressOf(packet);
    const int count = packet[4];
    // The upper limit keeps the header and the data together within kMaxPacket.
    if (!LengthIs(packet, kHeaderSize) || count == 0 || count % 2 != 0 ||
        count > kMaxPacket - kHeaderSize) {
        return NotAccepted("configuration read of " + std::to_string(count) + " bytes");
    }
    if (FirstParameter(packet) != kConfigSpace ||
        SecondParameter(packet) != chip_->GetModel().configWidth) {
        return NotAccepted("configuration read parameters are not this chip's");
    }
    if (!chip_->InConfig(address, static_cast<std::uint32_t>(count))) {
        return NotAccepted("configuration read at " + Hex(address) + " outside the registers");
    }
    Packet reply(packet.begin(), packet.begin() + kHeaderSize);
    // A register takes two bytes in the reply and two addresses on the chip, so one index serves
    // both.
    for (int i = 0; i < count; i += 2) {
        const std::uint16_t word = chip_->ConfigWord(address + static_cast<std::uint32_t>(i));
        reply.push_back(static_cast<std::uint8_t>(word));
        reply.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return reply;
}

std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::AnswerWriteConfig(const Packet& packet)
{
    const auto& model = chip_->GetModel();
    const std::uint32_t address = AddressOf(packet);
    const int count = packet[4];
    // Here the length follows from the count: two data bytes mean the header plus two, with no
    // filling up to a full packet.
    if (count == 0 || count % 2 != 0 || !LengthIs(packet, static_cast<std::size_t>(kHeaderSize + count))) {
        return NotAccepted("configuration write of " + std::to_string(count) + " bytes in a packet of " +
                      std::to_string(packet.size()));
    }
    if (FirstParameter(packet) != model.configNvmcon || SecondParameter(packet) != 1) {
        return NotAccepted("configuration write parameters are not this chip's");
    }
    if (!chip_->InConfig(address, static_cast<std::uint32_t>(count))) {
        return NotAccepted("configuration write at " + Hex(address) + " outside the registers");
    }
    for (int i = 0; i < count; i += 2) {
        chip_->WriteConfigWord(address + static_cast<std::uint32_t>(i), packet[kHeaderSize + i],
                               packet[kHeaderSize + i + 1]);
    }
    return Packet{DspicBootloader::WriteConfig};
}

// Handles the fixed configuration layout: the command, eight marker bytes, then one byte per
// register for a write. It relies on OnReceive having refused transfers that are not 64 bytes.
std::optional<SimulatedDspicBoard::Packet> SimulatedDspicBoard::ConfigForm(const Packet& packet)
{
    const bool marked = std::all_of(packet.begin() + 1, packet.begin() + 9,
                                    [](std::uint8_t b) { return b == kConfigFormMarker; });
    // A read request ends after the marker, while a write carries its values behind it; from that
    // point on the transfer must be zeros.
    const std::size_t end = packet[0] == DspicBootloader::WriteConfig ? kConfigFormPacket : 9;
    const bool padded =
        std::all_of(packet.begin() + static_cast<long>(end), packet.end(), [](std::uint8_t b) { return b == 0; });
    if (!marked || !padded) {
        return NotAccepted("configuration packet not in the eight-byte form");
    }
    const std::uint32_t first = SimulatedDspicChip::kConfigAddress + 2 * kConfigFormFirstSlot;
    // The range is tested once for the whole group of registers, so a write is done in full or not
    // at all.
    if (!chip_->InConfig(first, 2 * kConfigFormBytes)) {
        return NotAccepted("the chip has fewer than ten configuration registers");
    }
    if (packet[0] == DspicBootloader::WriteConfig) {
        for (int i = 0; i < kConfigFormBytes; ++i) {
            // Only the low byte travels in the packet; 0xFF stands in for the high one.
            chip_->WriteConfigWord(first + 2 * static_cast<std::uint32_t>(i), packet[9 + i], 0xFF);
        }
        return Packet{DspicBootloader::WriteConfig};
    }
    Packet reply(packet.begin(), packet.begin() + 9);
    for (int i = 0; i < kConfigFormBytes; ++i) {
        // The cast keeps the low byte of each register, matching what a write carries.
        reply.push_back(static_cast<std::uint8_t>(chip_->ConfigWord(first + 2 * static_cast<std::uint32_t>(i))));
    }
    return reply;
}
