/*
 * Acts out the chip's side of in-circuit programming, one transfer or pulse at a time. Core
 * instructions load the table pointer and the EEPROM registers, and these decide what later table
 * reads, table writes and WR do. A table write that starts programming only leaves a pending
 * write, which the next pulse commits if it is long enough. A bulk erase is armed by a table write
 * in the same way and runs at the next NOP. Sequences the chip would not accept go to Refuse.
 */
#include "sim/chips/SimulatedPic18IcspChip.h"

#include <algorithm>
#include <cstdio>

#include "USB/protocol/ProgrammerBoardProtocol.h"

namespace {

namespace PB = ProgrammerBoard;

constexpr std::uint32_t kPointerMask = 0x3FFFFF;
constexpr int kTblptrU = 0xFF8, kTblptrH = 0xFF7, kTblptrL = 0xFF6, kTablat = 0xFF5;
constexpr int kEeadrH = 0xFAA, kEeadr = 0xFA9, kEedata = 0xFA8, kEecon2 = 0xFA7, kEecon1 = 0xFA6;
constexpr int kWrBit = 1, kRdBit = 0, kWrenBit = 2, kFreeBit = 4;
constexpr std::uint32_t kEraseLow = 0x3C0004, kEraseHigh = 0x3C0005, kPanelMode = 0x3C0006;
constexpr int kRowEraseBytes = 64;

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

SimulatedPic18IcspChip::SimulatedPic18IcspChip(const IcspChipModels::Pic18& model,
                                               bool codeProtected, RefuseFunction refuse)
    : IcspTargetChip(model.name, 9.0, codeProtected, std::move(refuse)),
      model_(model),
      flash_("flash", model.flashBytes),
      eeprom_("eeprom", model.eepromBytes),
      config_("config", model.blankConfig.size()),
      buffer_(static_cast<std::size_t>(model.writeBuffer), 0xFF)
{
    std::copy(model.blankConfig.begin(), model.blankConfig.end(), config_.Bytes().begin());
    if (codeProtected) {
        // A protected chip holds a program of its own, and CP0-CP3 and CPD are programmed.
        auto& flash = flash_.Bytes();
        // The bytes start 0x5A, 0x5D. TableRead gives 0 for them while the chip is protected, so
        // the pattern shows only through Memories().
        for (std::size_t i = 0; i < flash.size(); ++i) {
            flash[i] = static_cast<std::uint8_t>(0x5A ^ (i * 7));
        }
        config_.Bytes()[8] = 0x00;
        config_.Bytes()[9] = 0x00;
    }
}

std::uint8_t SimulatedPic18IcspChip::TableRead(std::uint32_t address) const
{
    // Protection hides program memory alone; ids, configuration and the device id stay readable,
    // so a programmer can still identify a protected chip.
    if (address < model_.flashBytes) {
        return CodeProtected() ? 0 : flash_.Bytes()[address];
    }
    if (address >= kIdStart && address < kIdStart + ids_.Bytes().size()) {
        return ids_.Bytes()[address - kIdStart];
    }
    if (address >= kConfigStart && address < kConfigStart + config_.Bytes().size()) {
        return config_.Bytes()[address - kConfigStart];
    }
    if (address == kDeviceIdLow) {
        return static_cast<std::uint8_t>(model_.deviceId | kRevision);
    }
    if (address == kDeviceIdLow + 1) {
        return static_cast<std::uint8_t>(model_.deviceId >> 8);
    }
    return 0;
}

void SimulatedPic18IcspChip::OnEnterProgramming()
{
    // Only the state of the programming sequence starts over. The memories and eepromWriteUntil_
    // are kept, so an EEPROM write begun earlier still has to run out.
    tblptr_ = 0;
    w_ = 0;
    eecon1_ = 0;
    eeadr_ = eeadrh_ = 0;
    std::fill(buffer_.begin(), buffer_.end(), 0xFF);
    eraseArmed_ = false;
    pending_.reset();
}

std::uint16_t SimulatedPic18IcspChip::OnTransfer(int kind, int code, std::uint16_t operand)
{
    // A pending write must be followed directly by its pulse. Any other transfer drops it and is
    // then carried out as usual.
    if (pending_) {
        pending_.reset();
        Refuse("programming started without its programming pulse");
    }
    if (kind == PB::Pic18Write) {
        if (code == 0x0) {
            CoreInstruction(operand);
        } else if (code >= 0xC) {
            TableWrite(code, operand);
        } else {
            Refuse("4-bit command " + Hex(static_cast<unsigned>(code), 1) +
                   " takes no 16-bit operand");
        }
        return 0xFFFF;
    }
    if (kind == PB::Pic18Read) {
        if (code == 0x2) {
            return tablat_;
        }
        if (code >= 0x8 && code <= 0xB) {
            return TableReadCommand(code);
        }
        Refuse("4-bit command " + Hex(static_cast<unsigned>(code), 1) + " sends no data");
        return 0xFFFF;
    }
    // 14-bit-family commands reach no PIC18 command; nothing drives PGD.
    return 0xFFFF;
}

void SimulatedPic18IcspChip::CoreInstruction(std::uint16_t opcode)
{
    // The low byte of the opcode selects a register in the top bank: 0x6EF6 writes W to 0xFF6. The
    // 0xFF00 masks below include the bank-select bit, so banked forms of these instructions are
    // refused.
    const int file = 0xF00 | (opcode & 0xFF);
    const bool accessBank = (opcode & 0x0100) == 0;
    if (opcode == 0x0000) {
        if (eraseArmed_) {
            RunErase();
        }
    } else if ((opcode & 0xFF00) == 0x0E00) {
        w_ = static_cast<std::uint8_t>(opcode);
    } else if ((opcode & 0xFF00) == 0x6E00) {
        WriteRegister(file, w_);
    } else if ((opcode & 0xFF00) == 0x6A00) {
        // CLRF takes the same path as MOVWF, so clearing EECON1 or a pointer byte follows the same
        // rules as writing it.
        WriteRegister(file, 0);
    } else if ((opcode & 0xE000) == 0x8000 && accessBank && file == kEecon1) {
        // The 0xE000 mask lets both BSF (0x8...) and BCF (0x9...) through, and bit 12 tells them
        // apart. It leaves out the bank bit, hence the separate accessBank test. 0x82A6 gives bit
        // 1 and set, which starts a write; 0x9EA6 clears bit 7, EEPGD.
        SetEecon1Bit((opcode >> 9) & 7, (opcode & 0x1000) == 0);
    } else if ((opcode & 0xFF00) == 0x5000) {
        w_ = ReadRegister(file);
    } else {
        Refuse("core instruction " + Hex(opcode, 4) + " is not one of the programming sequences");
    }
}

void SimulatedPic18IcspChip::WriteRegister(int address, std::uint8_t value)
{
    switch (address) {
        case kTblptrU:
            // Each case replaces one byte of the 22-bit pointer and keeps the other two, so they
            // may be loaded in any order: 0x3C, 0x00 and 0x04 make 0x3C0004.
            tblptr_ = (tblptr_ & 0x00FFFF) | static_cast<std::uint32_t>(value & 0x3F) << 16;
            return;
        case kTblptrH:
            tblptr_ = (tblptr_ & 0x3F00FF) | static_cast<std::uint32_t>(value) << 8;
            return;
        case kTblptrL:
            tblptr_ = (tblptr_ & 0x3FFF00) | value;
            return;
        case kTablat:
            tablat_ = value;
            return;
        case kEeadrH:
            eeadrh_ = value;
            return;
        case kEeadr:
            eeadr_ = value;
            return;
        case kEedata:
            eedata_ = value;
            return;
        case kEecon2:
            // Accepted without effect: WR does not depend on an unlock sequence here.
            return;
        case kEecon1:
            // RD and WR keep their stored state, so a whole-byte write cannot start a read or a
            // write. Only a bit-set instruction does that.
            eecon1_ = static_cast<std::uint8_t>((value & ~0x03) | (eecon1_ & 0x03));
            return;
        default:
            Refuse("write to register " + Hex(static_cast<unsigned>(address), 3));
    }
}

std::uint8_t SimulatedPic18IcspChip::ReadRegister(int address)
{
    switch (address) {
        case kTablat:
            return tablat_;
        case kEedata:
            return eedata_;
        case kEeadr:
            return eeadr_;
        case kEecon1: {
            // WR is worked out from the clock instead of being stored. A write started at 100 us
            // reads as busy up to 4099 us and as done from 4100 us.
            const bool writing = Now() < eepromWriteUntil_;
            return static_cast<std::uint8_t>((eecon1_ & ~0x02) | (writing ? 0x02 : 0));
        }
        default:
            Refuse("read of register " + Hex(static_cast<unsigned>(address), 3));
            return 0;
    }
}

std::uint32_t SimulatedPic18IcspChip::EepromAddress() const
{
    const std::uint32_t high = model_.eepromBytes > 256 ? eeadrh_ : 0;
    // Addresses past the end wrap: with 1024 bytes, 0x510 reaches cell 0x110. The size is the
    // divisor, so the model must have at least one EEPROM byte.
    return (high << 8 | eeadr_) % model_.eepromBytes;
}

void SimulatedPic18IcspChip::SetEecon1Bit(int bit, bool set)
{
    if (!set) {
        eecon1_ = static_cast<std::uint8_t>(eecon1_ & ~(1u << bit));
        return;
    }
    if (bit == kRdBit) {
        // The read finishes at once and RD is not stored, so it reads back as 0. With EEPGD or
        // CFGS set, EEDATA keeps its old value.
        if (!Eepgd() && !Cfgs()) {
            eedata_ = CodeProtected() ? 0 : eeprom_.Bytes()[EepromAddress()];
        }
        return;
    }
    if (bit != kWrBit) {
        eecon1_ = static_cast<std::uint8_t>(eecon1_ | 1u << bit);
        return;
    }
    // WREN must already be set by an earlier instruction, because WR acts at the moment it is set.
    if (!(eecon1_ & 1u << kWrenBit)) {
        Refuse("WR set without WREN");
        return;
    }
    if (Now() < eepromWriteUntil_) {
        Refuse("EEPROM write started while the last one runs");
        return;
    }
    // EEPGD and FREE without CFGS turn WR into a row erase at the table pointer: 0x1274 erases
    // from 0x1240 to 0x127F. This case must come before the next check, which refuses WR whenever
    // EEPGD is set.
    if (Eepgd() && !Cfgs() && (eecon1_ & 1u << kFreeBit)) {
        const std::uint32_t row = tblptr_ & ~static_cast<std::uint32_t>(kRowEraseBytes - 1);
        if (CodeProtected() || row >= model_.flashBytes) {
            Refuse("row erase at " + Hex(row, 6) + " refused");
            return;
        }
        std::fill_n(flash_.Bytes().begin() + row, kRowEraseBytes, 0xFF);
        BusyFor(model_.erase == IcspChipModels::Pic18Erase::FamilyK ? 2500 : 1000, "a row erase");
        return;
    }
    if (Eepgd() || Cfgs()) {
        Refuse("WR set with EEPGD or CFGS selecting no EEPROM");
        return;
    }
    if (CodeProtected()) {
        Refuse("EEPROM write to a code-protected chip");
        return;
    }
    eeprom_.Bytes()[EepromAddress()] = eedata_;
    // The cell already holds the new byte; only the end time is kept. Until then WR reads as 1 and
    // another write is refused.
    eepromWriteUntil_ = Now() + kEepromWriteUs;
}

std::uint8_t SimulatedPic18IcspChip::TableReadCommand(int code)
{
    // 0xB steps before the read, 0x9 and 0xA after it, and 0x8 not at all. From 0x100, 0x9 reads
    // 0x100 and 0xB reads 0x101, and both leave 0x101. The mask wraps 0x3FFFFF to 0.
    if (code == 0xB) {
        tblptr_ = (tblptr_ + 1) & kPointerMask;
    }
    const std::uint8_t value = TableRead(tblptr_);
    if (code == 0x9) {
        tblptr_ = (tblptr_ + 1) & kPointerMask;
    } else if (code == 0xA) {
        tblptr_ = (tblptr_ - 1) & kPointerMask;
    }
    tablat_ = value;
    return value;
}

void SimulatedPic18IcspChip::TableWrite(int code, std::uint16_t operand)
{
    const auto low = static_cast<std::uint8_t>(operand);
    const auto high = static_cast<std::uint8_t>(operand >> 8);
    // Taken before the pointer moves. With a 32-byte buffer, 0xE at 0x103E leaves the pointer at
    // 0x1040, in the next row, yet the pending write must program the row of 0x103E.
    const std::uint32_t at = tblptr_;
    const bool startsProgramming = code == 0xE || code == 0xF;
    if (at == kEraseLow || at == kEraseHigh || at == kPanelMode) {
        if (code != 0xC) {
            // The erase registers take only the plain write, 0xC. The low one uses the low operand
            // byte and the high one the high byte. Only the low one arms the erase, and the code
            // is put together at the NOP, so both halves must be loaded by then.
            Refuse("erase register written with 4-bit command " + Hex(code, 1));
        } else if (at == kEraseLow) {
            eraseLow_ = low;
            eraseArmed_ = true;
        } else if (at == kEraseHigh) {
            eraseHigh_ = high;
        }
        return;
    }
    if (Cfgs()) {
        if (code != 0xF || at < kConfigStart || at >= kConfigStart + config_.Bytes().size()) {
            Refuse("configuration write at " + Hex(at, 6) + " with 4-bit command " + Hex(code, 1));
            return;
        }
        // Configuration is programmed one byte at a time without the buffer: an even address takes
        // the low operand byte, an odd one the high byte.
        pending_ = PendingWrite{Target::Config, at, (at & 1) ? high : low};
        return;
    }
    const bool ids = at >= kIdStart && at < kIdStart + ids_.Bytes().size();
    if (!Eepgd() || (at >= model_.flashBytes && !ids)) {
        Refuse("table write at " + Hex(at, 6) + (Eepgd() ? " outside program memory"
                                                        : " without EEPGD"));
        return;
    }
    // The buffer holds words at their place within a row: with 32 bytes, 0x1046 fills slots 6 and
    // 7.
    const std::size_t slot = (at & ~1u) % buffer_.size();
    buffer_[slot] = low;
    buffer_[slot + 1] = high;
    if (code == 0xD || code == 0xE) {
        tblptr_ = (tblptr_ + 2) & kPointerMask;
    }
    if (startsProgramming) {
        pending_ = PendingWrite{ids ? Target::Ids : Target::Flash, at, 0};
    }
}

void SimulatedPic18IcspChip::OnPulse(std::int64_t highUs, std::int64_t lowUs)
{
    if (!pending_) {
        IcspTargetChip::OnPulse(highUs, lowUs);
        return;
    }
    const PendingWrite write = *pending_;
    // The pending write is used up even if the pulse turns out too short, so a new starting
    // command is needed.
    pending_.reset();
    const int p9 = write.target == Target::Config ? model_.configP9Us : 1000;
    if (highUs < p9 || lowUs < model_.p10Us) {
        Refuse("programming pulse of " + std::to_string(highUs) + "/" + std::to_string(lowUs) +
               " us, the chip needs " + std::to_string(p9) + "/" + std::to_string(model_.p10Us));
        return;
    }
    if (write.target == Target::Config) {
        const std::uint32_t offset = write.address - kConfigStart;
        const std::uint8_t bits = model_.configBits[offset];
        // A zero mask marks a byte that cannot be programmed and keeps its value. Otherwise the
        // new value replaces the old one without an erase: 0xFF under mask 0x1F stores 0x1F.
        if (bits != 0) {
            config_.Bytes()[offset] = write.value & bits;
        }
        return;
    }
    auto& memory = write.target == Target::Ids ? ids_.Bytes() : flash_.Bytes();
    const std::uint32_t base = write.target == Target::Ids ? kIdStart : 0;
    if (CodeProtected()) {
        Refuse("write to code-protected program memory at " + Hex(write.address, 6));
        std::fill(buffer_.begin(), buffer_.end(), 0xFF);
        return;
    }
    const std::uint32_t row = (write.address - base) & ~static_cast<std::uint32_t>(buffer_.size() - 1);
    // Rounding down by mask needs a buffer size that is a power of two. The second bound cuts a
    // row at the end of memory: a 32-byte buffer programs only the 8 id bytes. Slots that were not
    // loaded hold 0xFF and leave their bytes unchanged.
    for (std::size_t i = 0; i < buffer_.size() && row + i < memory.size(); ++i) {
        memory[row + i] &= buffer_[i];
    }
    std::fill(buffer_.begin(), buffer_.end(), 0xFF);
}

void SimulatedPic18IcspChip::RunErase()
{
    // Disarmed before the code is checked, so a refused code is not tried again at the next NOP.
    eraseArmed_ = false;
    const bool older = model_.erase == IcspChipModels::Pic18Erase::FamilyXx2;
    // The older family looks at the low register alone; the others join both, so 0x0F and 0x8F
    // give 0x0F8F, the chip erase of FamilyK.
    const unsigned code = older ? eraseLow_ : static_cast<unsigned>(eraseHigh_ << 8 | eraseLow_);
    const unsigned chipErase = older ? 0x80
                               : model_.erase == IcspChipModels::Pic18Erase::FamilyK ? 0x0F8F
                                                                                      : 0x3F8F;
    const unsigned eepromErase = older ? 0x81 : 0x0084;
    const int p11 = model_.erase == IcspChipModels::Pic18Erase::FamilyK ? 15000 : 5000;
    if (code == chipErase) {
        flash_.Erase();
        eeprom_.Erase();
        ids_.Erase();
        std::copy(model_.blankConfig.begin(), model_.blankConfig.end(), config_.Bytes().begin());
        // Protection ends only after everything is wiped, and together with the configuration
        // reset. Otherwise TableRead would go on giving 0 for the erased flash.
        SetProtected(false);
    } else if (code == eepromErase && !CodeProtected()) {
        eeprom_.Erase();
    } else {
        Refuse("bulk erase code " + Hex(code, 4) + " refused");
        return;
    }
    BusyFor(p11, "a bulk erase");
}
