/*
 * Simulates a programmer that a host drives with command packets and that operates a target chip
 * on its behalf. OnReceive checks a packet, then Answer carries it out directly, through a single
 * Transfer, or by running a scheme: a small program of chip transfers and board operations kept in
 * slots_. The board has its own microsecond clock, boardUs_, which waits and programming pulses
 * push ahead of the virtual clock; that lead becomes the reply latency. Entering programming mode
 * runs the entry scheme and resets the word and EEPROM counters that later block transfers use.
 */
#include "sim/boards/SimulatedProgrammerBoard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "scripts/AsciiCase.h"
#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/SimUsbPipeDevice.h"
#include "sim/bus/VirtualClock.h"
#include "sim/chips/SimulatedPic16Chip.h"
#include "sim/chips/SimulatedPic18IcspChip.h"

// What sets one board kind apart from another. typeFlag picks the entry scheme and whether an exit
// scheme is preloaded, scaleCode alters the supply reading, and the last three flags open packets
// that PacketLength otherwise reports as unknown. kVariants fills the fields by position, so their
// order matters.
struct SimulatedProgrammerBoard::Variant {
    int kind;
    InterfaceClass interfaceClass;
    std::uint16_t productId;
    const char* description;
    bool winUsb;          // fixed 64-byte transfers
    bool typeFlag;        // board type 1 (flag set) or 2
    std::uint8_t scaleCode;
    bool powerSwitch;     // packets 0x33/0x31
    bool identifierQuery; // packets 0x24/0x25
    bool firmwareUpdate;  // packet 0xFF
};

namespace {

namespace PB = ProgrammerBoard;

using Variant = SimulatedProgrammerBoard::Variant;

constexpr Variant kVariants[] = {
    {9, InterfaceClass::MchpPipe, 0x0020, "Quennel KX210 Programmer", false, true, 0, false,
     false, false},
    {10, InterfaceClass::WinUsbKX210v9, 0x0021, "Quennel KX210 v9 Multiprogrammer", true, true, 0,
     true, false, true},
    {18, InterfaceClass::WinUsbTB5201, 0x0023, "Quennel TB5201", true, false, 7, true, true,
     false},
    {19, InterfaceClass::WinUsbTB5205, 0x0027, "Quennel TB5205", true, false, 7, true, true,
     false},
};

constexpr std::size_t kWinUsbTransfer = PB::kPacketSize;
using PB::kBlockBytes;
using PB::kFamily14Bit;
using PB::kFamilyPic18;
constexpr double kUnitsPerVolt = 17.0;
constexpr double kScale = 3.517006802721089;
constexpr int kBoardKind = PB::BoardCommand;

const Variant& VariantOf(int kind)
{
    for (const Variant& variant : kVariants) {
        if (variant.kind == kind) {
            return variant;
        }
    }
    throw std::invalid_argument("--simulate: kind " + std::to_string(kind) +
                                " is not a programmer board");
}

std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Board operations a scheme or transfer may name, and how many operand bytes a scheme gives.
int OperandBytes(int operation)
{
    // The count leaves out the kind and code bytes, so a wait such as 18 takes two bytes in a
    // scheme and 67 takes four. -1 marks a code that neither a scheme nor a transfer may use.
    switch (operation) {
        case 0: case 2: case 3: case 4: case 5: case 6: case 7:
        case 16: case 17: case 18: case 19: case 20: case 21:
        case 30: case 31: case 64: case 65: case 70:
            return 0;
        case PB::kProgrammingWaitCode: case 67: case 68:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

// Reads the keys, builds the target chip and loads the built-in schemes; a bad value throws.
// chip=none leaves chip_ null, which the chip-facing methods below test for.
SimulatedProgrammerBoard::SimulatedProgrammerBoard(SimBoardOptions& options, int kind)
    : SimulatedBoard(options), variant_(VariantOf(kind))
{
    const std::string chipName = options.Take("chip").value_or("18F4550");
    const auto protect = options.TakeNumber("protect").value_or(0);
    if (protect != 0 && protect != 1) {
        throw std::invalid_argument("--simulate: protect in \"" + options.Text() +
                                    "\" must be 0 or 1");
    }
    if (const auto supply = options.Take("supply")) {
        char* end = nullptr;
        supplyVolts_ = std::strtod(supply->c_str(), &end);
        // strtod turns an empty text into 0 with end at the terminator, hence the separate empty
        // test. The range is written as a negation so that NaN, which fails both comparisons, is
        // rejected as well.
        if (supply->empty() || *end != '\0' || !(supplyVolts_ >= 0 && supplyVolts_ <= 20)) {
            throw std::invalid_argument("--simulate: supply=" + *supply + " in \"" +
                                        options.Text() + "\" must be volts from 0 to 20");
        }
    }
    auto refuse = [this](const std::string& reason) { RefusePacket(reason); };
    if (const auto* pic16 = IcspChipModels::FindPic16(chipName)) {
        chip_ = std::make_unique<SimulatedPic16Chip>(*pic16, protect != 0, refuse);
    } else if (const auto* pic18 = IcspChipModels::FindPic18(chipName)) {
        chip_ = std::make_unique<SimulatedPic18IcspChip>(*pic18, protect != 0, refuse);
    } else if (!AsciiCase::Equal(chipName, "none")) {
        throw std::invalid_argument("--simulate: chip=" + chipName + " in \"" + options.Text() +
                                    "\" is no PIC16, PIC12 or PIC18 of 8bConfigData.csv (or none)");
    }
    // The firmware starts with the entry and exit schemes of its board type in slots 4 and 5.
    const auto& entry = variant_.typeFlag ? std::span<const std::uint8_t>(PB::kEntrySchemeType1)
                                          : std::span<const std::uint8_t>(PB::kEntrySchemeType2);
    slots_[PB::kEntrySlot] = *ParseScheme(entry.data(), entry.size());
    // Type 2 boards get no exit scheme here; while that slot is empty, LeaveProgMode drops the
    // programming voltage directly.
    if (variant_.typeFlag) {
        slots_[PB::kExitSlot] =
            *ParseScheme(PB::kExitSchemeType1.data(), PB::kExitSchemeType1.size());
    }
    SetInterface(variant_.interfaceClass, variant_.productId, variant_.description);
    if (chip_) {
        for (SimulatedMemory* memory : chip_->Memories()) {
            AddMemory(*memory);
        }
    }
}

// Gives the meaningful length of a packet, without WinUSB padding, or nothing for a command this
// variant does not know. The packet must not be empty. A scheme upload is as long as its header
// plus the count in data[1], so a lone command byte has no length and counts as unknown.
std::optional<std::size_t> SimulatedProgrammerBoard::PacketLength(
    const std::vector<std::uint8_t>& data) const
{
    switch (data[0]) {
        case PB::Version: case PB::EnterProgMode: case PB::LeaveProgMode: case PB::Supply:
        case PB::BoardConfig:
            return 1;
        case PB::ReadFlash: case PB::ReadEeprom:
            return PB::kBlockHeader;
        case PB::WriteFlash:
            return PB::kBlockHeader + kBlockBytes;
        case PB::UploadScheme:
            return data.size() < 2 ? std::optional<std::size_t>{} : PB::kSchemeHeader + data[1];
        case PB::Icsp:
            return PB::kIcspPacketLength;
        case PB::ChipIdQuery:
            return variant_.identifierQuery ? std::optional<std::size_t>{3} : std::nullopt;
        case PB::ChipIdFollowUp:
            return variant_.identifierQuery ? std::optional<std::size_t>{2} : std::nullopt;
        case 0x31: case 0x33:
            return variant_.powerSwitch ? std::optional<std::size_t>{1} : std::nullopt;
        case PB::FirmwareUpdate:
            return variant_.firmwareUpdate ? std::optional<std::size_t>{1} : std::nullopt;
        default:
            return std::nullopt;
    }
}

// Uses the packet OnReceive stored, so a running scheme or the chip's callback can refuse it
// without having it handed down.
void SimulatedProgrammerBoard::RefusePacket(const std::string& reason)
{
    Refuse(channel_, packet_, reason);
}

void SimulatedProgrammerBoard::OnReceive(const std::string& channel,
                                         const std::vector<std::uint8_t>& data)
{
    channel_ = channel;
    packet_ = data;
    if (channel != SimUsbPipeDevice::Channel(0x01)) {
        RefusePacket("data on " + channel + ", the board reads only ep01");
        return;
    }
    if (data.empty()) {
        RefusePacket("empty packet");
        return;
    }
    if (variant_.winUsb && data.size() != kWinUsbTransfer) {
        RefusePacket("transfer of " + std::to_string(data.size()) + " bytes, the board takes 64");
        return;
    }
    const auto length = PacketLength(data);
    if (!length) {
        RefusePacket("unknown packet " + Hex(data[0]));
        return;
    }
    // A pipe packet must match its length exactly, while a WinUSB transfer may be longer than its
    // content. The loop below then insists that the rest is zero; on the pipes it has nothing to
    // visit.
    const bool fits = variant_.winUsb ? *length <= data.size() : *length == data.size();
    if (!fits) {
        RefusePacket("packet " + Hex(data[0]) + " of " + std::to_string(data.size()) +
               " bytes, it has " + std::to_string(*length));
        return;
    }
    for (std::size_t i = *length; i < data.size(); ++i) {
        if (data[i] != 0) {
            RefusePacket("packet " + Hex(data[0]) + " has bytes after its end");
            return;
        }
    }
    const std::int64_t nowUs = Clock().NowMs() * 1000;
    // Board time never falls behind the virtual clock but may be ahead of it: a packet that
    // arrives while earlier waits are still running starts after them.
    boardUs_ = std::max(boardUs_, nowUs);
    auto reply = Answer({data.begin(), data.begin() + static_cast<std::ptrdiff_t>(*length)});
    if (!reply) {
        return;
    }
    if (variant_.winUsb) {
        reply->resize(kWinUsbTransfer, 0);
    }
    // Rounds the board's lead up to whole milliseconds, so the reply does not come before the work
    // is done. With the clock at 100 ms and boardUs_ at 102300, the lead of 2300 gives (2300 +
    // 999) / 1000 = 3 ms.
    const auto latencyMs = static_cast<int>((boardUs_ - nowUs + 999) / 1000);
    Reply(SimUsbPipeDevice::Channel(InEndpoint()), std::move(*reply), latencyMs);
}

// An empty result means no reply goes out. Refusals made in this method end that way, but one
// raised by the chip or inside a running scheme is only recorded and the reply is still sent.
std::optional<std::vector<std::uint8_t>> SimulatedProgrammerBoard::Answer(
    const std::vector<std::uint8_t>& packet)
{
    const std::uint8_t command = packet[0];
    switch (command) {
        case PB::Version:
            return std::vector<std::uint8_t>{PB::Version, 2, 4, 0, static_cast<std::uint8_t>(variant_.kind)};
        case PB::ReadFlash:
        case PB::ReadEeprom:
            return ReadBlock(packet);
        case PB::WriteFlash: {
            if (packet[1] != kBlockBytes || packet[2] || packet[3] || packet[4]) {
                RefusePacket("block write header " + Hex(packet[1]) + " " + Hex(packet[2]));
                return std::nullopt;
            }
            if (slots_[1].empty()) {
                RefusePacket("block write without a scheme in slot 1");
                return std::nullopt;
            }
            // Two bytes form a word, low byte first: 0x34, 0x12 becomes 0x1234. The counter goes
            // up only after the scheme has run, so operation 67 sees the index of the word being
            // written.
            for (int i = 0; i < kBlockBytes; i += 2) {
                const auto word = static_cast<std::uint16_t>(packet[5 + i] | packet[6 + i] << 8);
                RunScheme(slots_[1], word);
                ++wordCounter_;
            }
            std::vector<std::uint8_t> reply(5 + kBlockBytes, 0);
            reply[0] = PB::WriteFlash;
            reply[1] = kBlockBytes;
            return reply;
        }
        case PB::UploadScheme:
            return UploadScheme(packet);
        case PB::EnterProgMode:
            RunScheme(slots_[PB::kEntrySlot], std::nullopt);
            // Both counters restart here, so the word conditions in the write scheme and the PIC18
            // EEPROM reads begin at zero again.
            wordCounter_ = 0;
            eepromAddress_ = 0;
            return std::vector<std::uint8_t>{PB::EnterProgMode};
        case PB::LeaveProgMode:
            if (slots_[PB::kExitSlot].empty()) {
                // Without an exit scheme the board releases the target itself.
                SetProgrammingVoltage(false);
            }
            RunScheme(slots_[PB::kExitSlot], std::nullopt);
            return std::vector<std::uint8_t>{PB::LeaveProgMode};
        case PB::Icsp:
            return Transfer(packet);
        case PB::Supply:
            return std::vector<std::uint8_t>{PB::Supply, 0, SupplyReading(), 0};
        case PB::BoardConfig:
            return std::vector<std::uint8_t>{PB::BoardConfig, 0, static_cast<std::uint8_t>(variant_.typeFlag),
                                             variant_.scaleCode, 0};
        case PB::ChipIdQuery: {
            if (packet[2] != 0x80) {
                RefusePacket("identifier query " + Hex(packet[1]) + " " + Hex(packet[2]));
                return std::nullopt;
            }
            // In PIC16 serial programming, command 0x00 moves to configuration memory, 0x06
            // advances one address and 0x04 reads, so a count of 6 asks for the seventh word
            // there. Without a chip the id is 0x3FFF.
            ChipTransfer(PB::Pic16Load, 0x00, 0x3FFF);
            for (int i = 0; i < packet[1]; ++i) {
                ChipTransfer(PB::Pic16Command, 0x06, 0);
            }
            const std::uint16_t id = ChipTransfer(PB::Pic16Read, 0x04, 0);
            return std::vector<std::uint8_t>{0x24, static_cast<std::uint8_t>(id),
                                             static_cast<std::uint8_t>(id >> 8)};
        }
        case PB::ChipIdFollowUp:
            if (packet[1] != 0) {
                RefusePacket("identifier query end " + Hex(packet[1]));
                return std::nullopt;
            }
            return std::vector<std::uint8_t>{0x25, 0};
        case 0x31:
        case 0x33:
            SetTargetPower(command == 0x33);
            return std::vector<std::uint8_t>{command};
        case PB::FirmwareUpdate:
            ++updateRequests_;
            return std::vector<std::uint8_t>{0xFF};
        default:
            return std::nullopt;
    }
}

// The request carries no address: reading goes on from the chip's current position or, for PIC18
// EEPROM, from eepromAddress_. The start therefore has to be set by earlier packets, and
// consecutive requests return consecutive memory.
std::optional<std::vector<std::uint8_t>> SimulatedProgrammerBoard::ReadBlock(
    const std::vector<std::uint8_t>& packet)
{
    const std::uint8_t family = packet[2];
    if (packet[1] != kBlockBytes || (family != kFamily14Bit && family != kFamilyPic18) ||
        packet[3] || packet[4]) {
        RefusePacket("block read header " + Hex(packet[1]) + " " + Hex(family));
        return std::nullopt;
    }
    std::vector<std::uint8_t> reply = {packet[0], kBlockBytes, family, 0, 0};
    const bool eeprom = packet[0] == PB::ReadEeprom;
    // A 14-bit program word fills two reply bytes, so the loop steps by two there; PIC18 memory
    // and EEPROM of either family yield one byte per step.
    for (int i = 0; i < kBlockBytes; i += family == kFamily14Bit && !eeprom ? 2 : 1) {
        if (family == kFamilyPic18) {
            reply.push_back(eeprom ? ReadEepromByte18()
                                   : static_cast<std::uint8_t>(
                                         ChipTransfer(PB::Pic18Read, 0x9, 0)));
            continue;
        }
        const std::uint16_t word = ChipTransfer(PB::Pic16Read, eeprom ? 0x05 : 0x04, 0);
        // The 14-bit read commands leave the address where it is; without this increment the block
        // would repeat one word.
        ChipTransfer(PB::Pic16Command, 0x06, 0);
        reply.push_back(static_cast<std::uint8_t>(word));
        if (!eeprom) {
            reply.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    }
    return reply;
}

// The byte is fetched by making the PIC18 execute instructions: they select data EEPROM, set the
// address, start the read and copy EEDATA to TABLAT, from where command 0x2 shifts it out. The
// address counter moves on with every call.
std::uint8_t SimulatedProgrammerBoard::ReadEepromByte18()
{
    const std::uint32_t address = eepromAddress_++;
    // The two 0x0E00 entries are MOVLW with one address byte each: address 0x123 gives 0x0E23 for
    // EEADR and 0x0E01 for EEADRH.
    const std::uint16_t sequence[] = {
        0x9EA6,                                            // BCF EECON1, EEPGD
        0x9CA6,                                            // BCF EECON1, CFGS
        static_cast<std::uint16_t>(0x0E00 | (address & 0xFF)),
        0x6EA9,                                            // MOVWF EEADR
        static_cast<std::uint16_t>(0x0E00 | ((address >> 8) & 0xFF)),
        0x6EAA,                                            // MOVWF EEADRH
        0x80A6,                                            // BSF EECON1, RD
        0x50A8,                                            // MOVF EEDATA, W
        0x6EF5,                                            // MOVWF TABLAT
        0x0000,                                            // NOP
    };
    for (const std::uint16_t opcode : sequence) {
        ChipTransfer(PB::Pic18Write, 0x0, opcode);
    }
    return static_cast<std::uint8_t>(ChipTransfer(PB::Pic18Read, 0x2, 0));
}

std::optional<std::vector<std::uint8_t>> SimulatedProgrammerBoard::UploadScheme(
    const std::vector<std::uint8_t>& packet)
{
    const std::uint8_t length = packet[1];
    const std::uint8_t slot = packet[2];
    if (slot >= kSlots || length > PB::kMaxSchemeBytes || packet[3] || packet[4]) {
        RefusePacket("scheme of " + std::to_string(length) + " bytes for slot " + std::to_string(slot));
        return std::nullopt;
    }
    auto scheme = ParseScheme(packet.data() + 5, length);
    if (!scheme) {
        return std::nullopt;
    }
    // The slot is overwritten only after a successful parse, so a rejected upload keeps the old
    // scheme. A zero length stores an empty scheme, which for slot 1 means that block writes are
    // refused.
    slots_[slot] = std::move(*scheme);
    return std::vector<std::uint8_t>{PB::UploadScheme};
}

// Bounds the command code by what the chip family clocks in: six bits for 14-bit chips, four for
// PIC18. Board operations give false, so callers test for them separately.
bool SimulatedProgrammerBoard::ValidTransfer(int kind, int code) const
{
    switch (kind) {
        case PB::Pic16Command:
        case PB::Pic16Load:
        case PB::Pic16Read:
            return code <= 0x3F;
        case PB::Pic18Write:
        case PB::Pic18Read:
            return code <= 0x0F;
        default:
            return false;
    }
}

// Splits scheme bytes into operations of two or four bytes. A byte of 10 where an operation would
// start ends the scheme early; inside an operand it is ordinary data. One bad operation refuses
// the entire scheme.
std::optional<SimulatedProgrammerBoard::Scheme> SimulatedProgrammerBoard::ParseScheme(
    const std::uint8_t* bytes, std::size_t length)
{
    Scheme scheme;
    std::size_t at = 0;
    while (at < length && bytes[at] != 10) {
        const int kind = bytes[at];
        int size = 0;
        if (kind == kBoardKind && at + 1 < length) {
            const int operands = OperandBytes(bytes[at + 1]);
            size = operands < 0 ? 0 : 2 + operands;
        } else if (kind == PB::Pic16Load || kind == PB::Pic18Write) {
            size = 4;
        } else if (kind <= PB::Pic18Read) {
            size = 2;
        }
        // Size 0 stands for an unknown operation and fails here too. This test must come first,
        // because it guards the reads of bytes[at + 1] and bytes[at + 2] below. Operation 68 may
        // name only a load, since it supplies a data word.
        const bool whole = size > 0 && at + static_cast<std::size_t>(size) <= length;
        const bool valid = whole && (kind == kBoardKind || ValidTransfer(kind, bytes[at + 1])) &&
                           !(kind == kBoardKind && bytes[at + 1] == 68 &&
                             bytes[at + 2] != PB::Pic16Load &&
                             bytes[at + 2] != PB::Pic18Write);
        if (!valid) {
            RefusePacket("scheme byte " + Hex(bytes[at]) + " at " + std::to_string(at) +
                   " starts no operation");
            return std::nullopt;
        }
        Operation operation;
        std::copy(bytes + at, bytes + at + size, operation.bytes);
        operation.length = size;
        scheme.push_back(operation);
        at += static_cast<std::size_t>(size);
    }
    return scheme;
}

void SimulatedProgrammerBoard::RunScheme(const Scheme& scheme, std::optional<std::uint16_t> word)
{
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const std::uint8_t* op = scheme[i].bytes;
        if (op[0] != kBoardKind) {
            const bool load = op[0] == PB::Pic16Load || op[0] == PB::Pic18Write;
            ChipTransfer(op[0], op[1], load ? static_cast<std::uint16_t>(op[2] | op[3] << 8) : 0);
        } else if (op[1] == 67) {
            // Skips the next op[3] operations unless all bits of the mask op[2] are set in the
            // word counter. With mask 0x07 they run for words 7, 15 and so on, once per eight
            // words. The loop's own increment passes 67 itself: from i = 1, a skip of 2 resumes at
            // 4.
            if ((wordCounter_ & op[2]) != op[2]) {
                i += op[3];
            }
        } else if (op[1] == 68) {
            if (!word) {
                RefusePacket("scheme loads the block's word outside a block write");
                return;
            }
            ChipTransfer(op[2], op[3], *word);
        } else {
            BoardOperation(op[1], op[2], op[3]);
        }
    }
}

// Performs one operation sent directly by the host, without a slot. Codes 67 and 68 are turned
// away because skipping and the block's word have meaning only inside a scheme.
std::optional<std::vector<std::uint8_t>> SimulatedProgrammerBoard::Transfer(
    const std::vector<std::uint8_t>& packet)
{
    const int kind = packet[2];
    const int code = packet[3];
    bool zeros = packet[4] == 0;
    for (int i = 7; i < 13; ++i) {
        zeros = zeros && packet[static_cast<std::size_t>(i)] == 0;
    }
    const bool boardOperation = kind == kBoardKind && OperandBytes(code) >= 0 && code != 67 &&
                                code != 68;
    if (packet[1] != 0x08 || !zeros || !(boardOperation || ValidTransfer(kind, code))) {
        RefusePacket("ICSP transfer kind " + std::to_string(kind) + " command " + Hex(code) +
               (kind >= 5 && kind <= 8 ? ": dsPIC transfers are not for this board" : ""));
        return std::nullopt;
    }
    std::vector<std::uint8_t> reply(10, 0);
    reply[0] = PB::Icsp;
    reply[1] = 0x08;
    if (kind == kBoardKind) {
        BoardOperation(code, packet[5], packet[6]);
        return reply;
    }
    const std::uint16_t value =
        ChipTransfer(kind, code, static_cast<std::uint16_t>(packet[5] | packet[6] << 8));
    if (kind == PB::Pic16Read || kind == PB::Pic18Read) {
        reply[2] = static_cast<std::uint8_t>(value);
        reply[3] = static_cast<std::uint8_t>(value >> 8);
    }
    return reply;
}

// The mask cuts the result to the width of the data, 8 bits for a PIC18 read and 14 otherwise, so
// an absent chip reads 0xFF or 0x3FFF. The chip is given the board time, which a transfer does not
// advance.
std::uint16_t SimulatedProgrammerBoard::ChipTransfer(int kind, int code, std::uint16_t operand)
{
    const std::uint16_t value = chip_ ? chip_->Transfer(kind, code, operand, boardUs_) : 0xFFFF;
    // Nothing drives PGD where no chip answers: the line reads all ones.
    return static_cast<std::uint16_t>(value & (kind == PB::Pic18Read ? 0xFF : 0x3FFF));
}

void SimulatedProgrammerBoard::BoardOperation(int operation, std::uint8_t a, std::uint8_t b)
{
    static constexpr std::int64_t kWaitUs[] = {1, 10, 100, 1000, 10000, 100000};
    switch (operation) {
        case 0: case 6: case 7: case 65:
            SetProgrammingVoltage(false);
            return;
        case 2: case 5: case 64:
            SetProgrammingVoltage(true);
            return;
        case 30: case 31:
            SetTargetPower(operation == 31);
            return;
        case 16: case 17: case 18: case 19: case 20: case 21:
            // Codes 16 to 21 index the table of waits: 18 adds 100 us, 21 adds 100 ms.
            boardUs_ += kWaitUs[operation - 16];
            return;
        case PB::kProgrammingWaitCode: {
            // The first operand counts tenths of a millisecond and the second whole milliseconds:
            // 10 and 5 give 1000 us high and 5000 us low. The chip is told when the pulse starts,
            // so the clock advances only afterwards.
            const std::int64_t highUs = a * 100;
            const std::int64_t lowUs = b * 1000;
            if (chip_) {
                chip_->ProgrammingPulse(highUs, lowUs, boardUs_);
            }
            boardUs_ += highUs + lowUs;
            return;
        }
        // Makes ReadEepromByte18 start over at the first byte without entering programming mode
        // again.
        case 70:
            eepromAddress_ = 0;
            return;
        default:  // 3, 4: the lines stay as the transfers leave them
            return;
    }
}

void SimulatedProgrammerBoard::SetTargetPower(bool on)
{
    targetPowered_ = on;
    if (chip_) {
        chip_->SetPower(on, boardUs_);
    }
}

void SimulatedProgrammerBoard::SetProgrammingVoltage(bool on)
{
    if (chip_) {
        chip_->SetProgrammingVoltage(on, supplyVolts_, boardUs_);
    }
}

// Limiting to 255 before the cast keeps a high supply at full scale instead of wrapping. At scale
// code 0, 12 V gives 12 * 17 = 204 and 20 V gives 340, sent as 255; at scale code 7, 12 V gives
// 204 / 3.517, sent as 58.
std::uint8_t SimulatedProgrammerBoard::SupplyReading() const
{
    const double units = supplyVolts_ * kUnitsPerVolt / (variant_.scaleCode >= 7 ? kScale : 1.0);
    return static_cast<std::uint8_t>(std::lround(std::min(units, 255.0)));
}
