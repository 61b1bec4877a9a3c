/*
 * Simulates the ICSP command set of a 14-bit-word PIC: an address counter, write latches, and the
 * flash, EEPROM and configuration memories behind them. Loads only fill latches or move the
 * counter; a begin or end command then programs or erases at the counter's address. The model's
 * flags and write mode decide which commands exist and whether programming erases first. The base
 * class has checked mode and busy time before a command arrives here, and the handlers set the
 * next busy time. Code protection makes reads of flash and EEPROM give 0 until an erase that
 * includes the configuration lifts it.
 */
#include "sim/chips/SimulatedPic16Chip.h"

#include <cstdio>

#include "USB/protocol/ProgrammerBoardProtocol.h"

namespace {

namespace PB = ProgrammerBoard;

// A cell has 14 bits, so an erased word reads 0x3FFF and not 0xFFFF. The same value masks incoming
// operands.
constexpr std::uint16_t kBlankWord = 0x3FFF;
constexpr std::uint32_t kSpaceWords = 0x2000;  // each address space the counter runs through

std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Stores the low byte first, the order in which FlashWord and ConfigWord put words together.
void FillWords(SimulatedMemory& memory, std::uint16_t word)
{
    auto& bytes = memory.Bytes();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        bytes[i] = static_cast<std::uint8_t>(word);
        bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

}  // namespace

SimulatedPic16Chip::SimulatedPic16Chip(const IcspChipModels::Pic16& model, bool codeProtected,
                                       RefuseFunction refuse)
    : IcspTargetChip(model.name, 8.5, codeProtected, std::move(refuse)),
      model_(model),
      flash_("flash", model.flashWords * 2),
      eeprom_("eeprom", model.eepromBytes),
      config_("config", kConfigSpaceWords * 2),
      latches_(static_cast<std::size_t>(model.latches))
{
    FillWords(flash_, kBlankWord);
    FillWords(config_, kBlankWord);
    SetConfigWord(kDeviceIdOffset, model.deviceId | kRevision);
    if (codeProtected) {
        // A protected chip holds a program of its own and its protection bits are programmed.
        for (std::uint32_t i = 0; i < model.flashWords; ++i) {
            // The low 11 bits follow the address, so word 0x805 becomes 0x2805. None of these
            // words is blank, which makes an erase visible in the memory.
            SetFlashWord(i, static_cast<std::uint16_t>(0x2800 | (i & 0x7FF)));
        }
        SetConfigWord(kConfigWordOffset, 0x0F7F);
    }
}

std::uint16_t SimulatedPic16Chip::FlashWord(std::uint32_t address) const
{
    const auto& bytes = flash_.Bytes();
    return static_cast<std::uint16_t>(bytes[2 * address] | bytes[2 * address + 1] << 8);
}

std::uint16_t SimulatedPic16Chip::ConfigWord(int offset) const
{
    const auto& bytes = config_.Bytes();
    const auto at = static_cast<std::size_t>(2 * offset);
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void SimulatedPic16Chip::SetFlashWord(std::uint32_t address, std::uint16_t word)
{
    flash_.Bytes()[2 * address] = static_cast<std::uint8_t>(word);
    // Drops the two bits above the 14 of a word, so that 0xFFFF is stored as 0x3FFF.
    flash_.Bytes()[2 * address + 1] = static_cast<std::uint8_t>((word >> 8) & 0x3F);
}

void SimulatedPic16Chip::SetConfigWord(int offset, std::uint16_t word)
{
    const auto at = static_cast<std::size_t>(2 * offset);
    config_.Bytes()[at] = static_cast<std::uint8_t>(word);
    config_.Bytes()[at + 1] = static_cast<std::uint8_t>((word >> 8) & 0x3F);
}

void SimulatedPic16Chip::OnEnterProgramming()
{
    // An armed erase or an external programming time begun in an earlier session must not act in
    // this one. The memories keep their contents.
    pc_ = 0;
    latches_.assign(latches_.size(), std::nullopt);
    lastLoadWasData_ = false;
    armedErase_.reset();
    externalStart_.reset();
}

std::uint16_t SimulatedPic16Chip::OnTransfer(int kind, int code, std::uint16_t operand)
{
    switch (kind) {
        case PB::Pic16Command:
            Command(code);
            return 0xFFFF;
        case PB::Pic16Load:
            if (code == 0x00) {  // Load Configuration
                // The counter now stays in configuration memory, as Increment wraps inside it.
                // Only entering programming mode again or, where the chip has it, 0x16 leads back
                // to user memory.
                pc_ = model_.configBase;
                lastWord_ = operand & kBlankWord;
                latches_.assign(latches_.size(), std::nullopt);
            } else if (code == 0x02) {
                lastWord_ = operand & kBlankWord;
                // The low part of the address picks the latch: with 8 latches, address 0x0D fills
                // latch 5. The latches stay loaded while the counter moves, so a group is loaded
                // word by word and programmed once.
                latches_[pc_ % latches_.size()] = lastWord_;
                lastLoadWasData_ = false;
            } else if (code == 0x03) {
                dataLatch_ = static_cast<std::uint8_t>(operand);
                // Tells the next programming command to write the EEPROM byte instead of the flash
                // latches.
                lastLoadWasData_ = true;
            } else {
                Refuse("command " + Hex(code) + " takes no data word");
            }
            return 0xFFFF;
        case PB::Pic16Read:
            if (code == 0x04) {
                return ReadWord();
            }
            if (code == 0x05) {
                return CodeProtected() ? 0 : eeprom_.Bytes()[pc_ % model_.eepromBytes];
            }
            Refuse("command " + Hex(code) + " sends no data word");
            return 0xFFFF;
        default:
            Refuse("a PIC18 4-bit command sent to a 14-bit-word chip");
            return 0xFFFF;
    }
}

void SimulatedPic16Chip::Command(int code)
{
    switch (code) {
        case 0x06:
            Increment();
            return;
        case 0x08:
            BeginProgramming();
            return;
        case 0x09:
        case 0x0B:
            // Without kBulkByBegin the erase runs at once. With it the erase stays armed until
            // 0x08, and where the address points is judged only then.
            armedErase_ = code == 0x09 ? Erase::Program : Erase::Data;
            if (!Has(IcspChipModels::kBulkByBegin)) {
                EraseMemory(*armedErase_);
                armedErase_.reset();
            }
            return;
        default:
            break;
    }
    if (code == 0x18 && Has(IcspChipModels::kExternalProgram)) {
        externalStart_ = Now();
    } else if ((code == 0x17 && Has(IcspChipModels::kEnd17)) ||
               (code == 0x0A && Has(IcspChipModels::kEnd0A))) {
        // An end command with no 0x18 before it does nothing.
        if (externalStart_) {
            const std::int64_t elapsed = Now() - *externalStart_;
            externalStart_.reset();
            // Ended too early, nothing is programmed: on the 16F690, 2000 us falls short of its
            // 2500 us. The latches stay loaded, so a new 0x18 can try again.
            if (elapsed < model_.programUs) {
                Refuse("programming ended after " + std::to_string(elapsed) + " us, it needs " +
                       std::to_string(model_.programUs) + " us");
                return;
            }
            // Externally timed programming has no erase step and can only clear bits.
            Program(false);
        }
    } else if (code == 0x1F && Has(IcspChipModels::kChipErase)) {
        EraseMemory(Erase::Chip);
    } else if (code == 0x11 && Has(IcspChipModels::kRowErase)) {
        EraseRow();
    } else if (code == 0x16 && Has(IcspChipModels::kResetAddress)) {
        pc_ = 0;
    } else {
        Refuse("command " + Hex(code) + " is not a command of this chip");
    }
}

void SimulatedPic16Chip::Increment()
{
    const std::uint32_t space = InUserSpace() ? 0 : model_.configBase;
    // Wraps within the current space: with a base of 0x2000, 0x3FFF goes back to 0x2000 and not on
    // into user memory.
    pc_ = space + (pc_ - space + 1) % kSpaceWords;
}

std::uint16_t SimulatedPic16Chip::ReadWord() const
{
    if (InUserSpace()) {
        // Memory smaller than the counter's range repeats: on the 16F84A, with 1024 words, address
        // 0x400 reads word 0.
        return CodeProtected() ? 0 : FlashWord(pc_ % model_.flashWords);
    }
    const std::uint32_t offset = pc_ - model_.configBase;
    return offset < kConfigSpaceWords ? ConfigWord(static_cast<int>(offset)) : kBlankWord;
}

void SimulatedPic16Chip::BeginProgramming()
{
    // An armed erase uses up this 0x08. Programming loaded words takes another one, after the
    // erase time has passed.
    if (armedErase_) {
        const Erase what = *armedErase_;
        armedErase_.reset();
        EraseMemory(what);
        return;
    }
    if (model_.write == IcspChipModels::Pic16Write::RowErase) {
        // In this mode 0x08 only erases, a single EEPROM byte or a flash row depending on the last
        // load; the data is written later by 0x18 and 0x17.
        if (lastLoadWasData_) {
            if (!CodeProtected()) {
                eeprom_.Bytes()[pc_ % model_.eepromBytes] = 0xFF;
            }
        } else {
            EraseRow();
        }
        // Replaces the 2500 us that EraseRow sets, as both count from the same command.
        BusyFor(2000, "erasing");
        return;
    }
    // Internally timed: the chip programs for its programming time.
    BusyFor(model_.programUs, "programming");
    Program(model_.write == IcspChipModels::Pic16Write::EraseProgram);
}

void SimulatedPic16Chip::Program(bool eraseFirst)
{
    if (lastLoadWasData_) {
        if (CodeProtected()) {
            Refuse("EEPROM write to a code-protected chip");
            return;
        }
        // The byte is replaced whole in each write mode, not ANDed as flash words are.
        eeprom_.Bytes()[pc_ % model_.eepromBytes] = dataLatch_;
        return;
    }
    if (!InUserSpace()) {
        const std::uint32_t offset = pc_ - model_.configBase;
        // Only the four ID words and the model's configuration words can be written. They take
        // lastWord_, one word per command, and the other offsets ignore the write, apart from the
        // refused device id.
        const bool idWord = offset < 4;
        const bool configWord = offset >= kConfigWordOffset &&
                                offset < static_cast<std::uint32_t>(kConfigWordOffset +
                                                                    model_.configWords);
        if (offset == kDeviceIdOffset) {
            Refuse("write to the device id");
        } else if (idWord || configWord) {
            const int at = static_cast<int>(offset);
            SetConfigWord(at, eraseFirst ? lastWord_ : ConfigWord(at) & lastWord_);
        }
        latches_.assign(latches_.size(), std::nullopt);
        return;
    }
    if (CodeProtected()) {
        Refuse("write to code-protected program memory");
        latches_.assign(latches_.size(), std::nullopt);
        return;
    }
    // Start of the latch group that holds the address: with 8 latches, 0x0D gives 0x08. The mask
    // relies on the latch count being a power of two.
    const std::uint32_t first =
        (pc_ % model_.flashWords) & ~static_cast<std::uint32_t>(latches_.size() - 1);
    for (std::size_t i = 0; i < latches_.size(); ++i) {
        const std::uint32_t at = first + static_cast<std::uint32_t>(i);
        // Without an erase the old word is ANDed in: 0x3FF0 and 0x0FFF leave 0x0FF0. An unloaded
        // latch then keeps its cell, but where the chip erases first the cell becomes blank, so
        // loading one latch of 8 clears the seven other words.
        if (latches_[i]) {
            SetFlashWord(at, eraseFirst ? *latches_[i] : FlashWord(at) & *latches_[i]);
        } else if (eraseFirst) {
            SetFlashWord(at, kBlankWord);
        }
    }
    // Emptied so that words of this group cannot be written again into the next one.
    latches_.assign(latches_.size(), std::nullopt);
}

void SimulatedPic16Chip::EraseMemory(Erase what)
{
    const bool chipErase = what == Erase::Chip;
    // Without a Chip Erase command, a bulk erase with the address in configuration memory
    // erases the configuration as well, and with it the code protection.
    const bool withConfig =
        chipErase || (what == Erase::Program && !InUserSpace() &&
                      !Has(IcspChipModels::kChipErase));
    // A protected chip accepts only an erase that takes the configuration with it. The 16F628A
    // therefore needs Load Configuration before 0x09, while the 16F877A needs 0x1F.
    if (CodeProtected() && !withConfig) {
        Refuse(what == Erase::Data ? "bulk erase of protected EEPROM"
                                   : "bulk erase of protected program memory");
        return;
    }
    BusyFor(model_.eraseUs, "erasing");
    if (what != Erase::Data) {
        FillWords(flash_, kBlankWord);
        // The ID words survive a bulk erase started from user memory.
        if (!InUserSpace() || chipErase) {
            for (int i = 0; i < 4; ++i) {
                SetConfigWord(i, kBlankWord);
            }
        }
    }
    if (withConfig) {
        for (int i = 0; i < model_.configWords; ++i) {
            SetConfigWord(kConfigWordOffset + i, kBlankWord);
        }
        // Must follow the test at the top, which needs the old state. From here on, reads give the
        // cells' contents and writes are accepted.
        SetProtected(false);
    }
    if (what == Erase::Data || chipErase) {
        eeprom_.Erase();
    }
}

void SimulatedPic16Chip::EraseRow()
{
    if (!InUserSpace()) {
        return;
    }
    if (CodeProtected()) {
        Refuse("row erase of protected program memory");
        return;
    }
    // A row is 32 words on the 16F87/88 and the enhanced parts, 16 on the others.
    const bool longRows =
        model_.configBase == 0x8000 || model_.write == IcspChipModels::Pic16Write::RowErase;
    const std::uint32_t rowWords = longRows ? 32 : 16;
    // First word of the row: for address 0x47 it is 0x40, and the erase covers 0x40 to 0x5F with
    // long rows or 0x40 to 0x4F with short ones.
    const std::uint32_t first = (pc_ % model_.flashWords) & ~(rowWords - 1);
    for (std::uint32_t i = 0; i < rowWords; ++i) {
        SetFlashWord(first + i, kBlankWord);
    }
    BusyFor(2500, "erasing");
}
