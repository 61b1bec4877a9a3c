/*
 * Models the memories of a dsPIC for a simulated bootloader: address checks, erasing, programming
 * and reading. Addresses are in device units, two per instruction or data word, and each method
 * turns them into byte offsets of its memory. The In... checks are separate from the accessors,
 * which index directly, so a caller tests a range before it uses it. Flash keeps the rule that
 * programming only clears bits, while EEPROM and configuration words are simply replaced.
 */
#include "sim/chips/SimulatedDspicChip.h"

#include <algorithm>
#include <array>

namespace {

// Facts of the chips in 16bConfigData.csv, kept here apart from the table so that a wrong table
// line fails against the simulated chip.
constexpr std::array<SimulatedDspicChip::Model, 4> kModels = {{
    {"33EP256MU806", 0x1861, 0x15600, 1024, 0x4003, 0x4001, 2, 0, 0, 0, 10, 8, 0x4001},
    {"33EP512MU810", 0x1872, 0x2AC00, 1024, 0x4003, 0x4001, 2, 0, 0, 0, 10, 8, 0x4001},
    {"33FJ128GP802", 0x062D, 0xAC00, 512, 0x4042, 0x4003, 1, 0, 0, 0, 12, 8, 0x4000},
    {"30F4011", 0x0101, 0x4000, 32, 0x4071, 0x4001, 32, 0x200, 0x7FFC00, 0x4004, 7, 16, 0x4008},
}};

// Bytes stored per instruction. As an instruction spans two device units, its slot starts at byte
// 2 * address: address 0x100 is at byte 0x200.
constexpr std::size_t kSlot = 4;

}  // namespace

// The match is exact, including case. The pointer leads into the static table, which suits the
// constructor: the chip keeps a reference to its model, not a copy.
const SimulatedDspicChip::Model* SimulatedDspicChip::ModelNamed(const std::string& name)
{
    for (const Model& model : kModels) {
        if (name == model.name) {
            return &model;
        }
    }
    return nullptr;
}

SimulatedDspicChip::SimulatedDspicChip(const Model& model)
    : model_(model),
      flash_("flash", kSlot * model.instructions),
      eeprom_("eeprom", 2 * model.eepromWords),
      config_("config", 2 * model.configWords)
{
}

std::uint32_t SimulatedDspicChip::BootloaderStart() const
{
    const std::uint32_t unit = 2 * model_.eraseUnit;
    // Rounds the last program address down to an erase unit. For the 33FJ128GP802 the end is
    // 0x15800 and a unit spans 0x400, giving 0x15400. Without the -1, an end on a unit boundary
    // would give the end itself.
    return (ProgramEnd() - 1) / unit * unit;
}

bool SimulatedDspicChip::InProgram(std::uint32_t address, std::uint32_t units) const
{
    // `units` counts device units, two per instruction, and a range may stop exactly at the end.
    // The bootloader's own erase unit is inside this range.
    return address % 2 == 0 && address + units <= ProgramEnd();
}

bool SimulatedDspicChip::InEeprom(std::uint32_t address, std::uint32_t units) const
{
    // Without EEPROM the model's address and size are 0, and an empty range at address 0 would
    // pass but for the first test.
    return model_.eepromWords > 0 && address % 2 == 0 && address >= model_.eepromAddress &&
           address + units <= model_.eepromAddress + 2 * model_.eepromWords;
}

bool SimulatedDspicChip::InConfig(std::uint32_t address, std::uint32_t units) const
{
    return address % 2 == 0 && address >= kConfigAddress &&
           address + units <= kConfigAddress + 2 * model_.configWords;
}

void SimulatedDspicChip::EraseProgram()
{
    auto& bytes = flash_.Bytes();
    // Two bytes per device unit, so the fill stops at the first byte of the bootloader's slot.
    std::fill(bytes.begin(), bytes.begin() + 2 * BootloaderStart(), 0xFF);
}

bool SimulatedDspicChip::Program(std::uint32_t address, std::span<const std::uint8_t> slots)
{
    bool erased = true;
    auto& bytes = flash_.Bytes();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::uint8_t& cell = bytes[2 * address + i];
        // The fourth byte of a slot is the phantom byte, which holds no instruction bits and so
        // does not count as unerased. The test must come before the AND, which changes the cell.
        erased = erased && (i % kSlot == kSlot - 1 || cell == 0xFF);
        cell &= slots[i];
    }
    return erased;
}

std::span<const std::uint8_t> SimulatedDspicChip::Slot(std::uint32_t address) const
{
    return std::span(flash_.Bytes()).subspan(2 * address, kSlot);
}

void SimulatedDspicChip::WriteEepromWord(std::uint32_t address, std::uint8_t low, std::uint8_t high)
{
    // A word takes two device units and two bytes, so the offset needs no scaling, unlike in
    // flash: 0x7FFC02 on the 30F4011 is byte 2.
    const std::size_t at = address - model_.eepromAddress;
    eeprom_.Bytes()[at] = low;
    eeprom_.Bytes()[at + 1] = high;
}

std::uint16_t SimulatedDspicChip::EepromWord(std::uint32_t address) const
{
    const std::size_t at = address - model_.eepromAddress;
    return static_cast<std::uint16_t>(eeprom_.Bytes()[at] | (eeprom_.Bytes()[at + 1] << 8));
}

void SimulatedDspicChip::WriteConfigWord(std::uint32_t address, std::uint8_t low, std::uint8_t high)
{
    const std::size_t at = address - kConfigAddress;
    config_.Bytes()[at] = low;
    // On 8-bit registers the high byte given is dropped and 0xFF is stored instead.
    config_.Bytes()[at + 1] = model_.configWidth > 8 ? high : 0xFF;
}

std::uint16_t SimulatedDspicChip::ConfigWord(std::uint32_t address) const
{
    const std::size_t at = address - kConfigAddress;
    const std::uint16_t value =
        static_cast<std::uint16_t>(config_.Bytes()[at] | (config_.Bytes()[at + 1] << 8));
    // With a width of 8 this is 0xFF00, so a stored 0x12 reads as 0xFF12; with 16 it is 0 and
    // changes nothing.
    const std::uint16_t above = static_cast<std::uint16_t>(0xFFFF << model_.configWidth);
    return static_cast<std::uint16_t>(value | above);
}
