/*
 * Holds the memories of a bootloader-driven PIC18 as byte arrays behind address checks. Storing
 * exact data in flash takes two steps: an erase sets a piece to 0xFF, then programming ANDs the
 * new bytes in. TableRead joins flash, configuration and id bytes into one address space. Writes
 * outside the permitted ranges are dropped without an error.
 */
#include "sim/chips/SimulatedPic18Chip.h"

#include <algorithm>

#include "USB/protocol/PicBootloaderProtocol.h"

namespace {

using namespace PicBootloader;

constexpr std::array<SimulatedPic18Chip::Model, 3> kModels = {{
    {"18F4455", 0x1220, 0x6000},
    {"18F2550", 0x1240, 0x8000},
    {"18F2455", 0x1260, 0x6000},
}};

// What a fresh chip of the USB family reads at 0x300000-0x30000D.
constexpr std::array<std::uint8_t, kConfigSize> kConfigDefaults = {
    0x00, 0x05, 0x1F, 0x1F, 0x00, 0x83, 0x85, 0x00, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40};

}  // namespace

// The id must match exactly, so revision bits have to be cleared first: 0x1240 is found, 0x1242
// gives null. The pointer leads into a static table and stays valid, which matters because a chip
// keeps a reference to its model.
const SimulatedPic18Chip::Model* SimulatedPic18Chip::ModelForChipId(int chipId)
{
    for (const Model& model : kModels) {
        if (model.deviceId == chipId) {
            return &model;
        }
    }
    return nullptr;
}

SimulatedPic18Chip::SimulatedPic18Chip(const Model& model, std::uint16_t deviceId)
    : model_(model),
      deviceId_(deviceId),
      flash_("flash", model.flashSize),
      config_("config", kConfigSize)
{
    // The boot block holds the bootloader's own code.
    auto& flash = flash_.Bytes();
    for (std::uint32_t i = 0; i < kApplicationStart; ++i) {
        flash[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 13));
    }
    std::copy(kConfigDefaults.begin(), kConfigDefaults.end(), config_.Bytes().begin());
}

bool SimulatedPic18Chip::InApplicationArea(std::uint32_t address) const
{
    return address >= kApplicationStart && address < model_.flashSize;
}

std::uint8_t SimulatedPic18Chip::TableRead(std::uint32_t address) const
{
    if (address < model_.flashSize) {
        return flash_.Bytes()[address];
    }
    if (address >= kConfigStart && address < kConfigStart + kConfigSize) {
        return config_.Bytes()[address - kConfigStart];
    }
    if (address == kDeviceIdLow) {
        return static_cast<std::uint8_t>(deviceId_);
    }
    if (address == kDeviceIdHigh) {
        return static_cast<std::uint8_t>(deviceId_ >> 8);
    }
    return 0;
}

void SimulatedPic18Chip::EraseFlashPiece(std::uint32_t address)
{
    // With 64-byte pieces 0x0847 becomes 0x0840. Checking only the start is enough because the
    // flash sizes in the table are multiples of 64.
    const std::uint32_t start = address & ~static_cast<std::uint32_t>(kEraseSize - 1);
    if (!InApplicationArea(start)) {
        return;
    }
    auto& flash = flash_.Bytes();
    std::fill(flash.begin() + start, flash.begin() + start + kEraseSize, 0xFF);
}

void SimulatedPic18Chip::ProgramFlash(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    auto& flash = flash_.Bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        if (InApplicationArea(at)) {
            // Old 0xF0 and new 0x3C leave 0x30. The range is tested per byte, so a run that begins
            // in the boot block still programs the part beyond it.
            flash[at] &= bytes[i];
        }
    }
}

void SimulatedPic18Chip::WriteConfig(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        if (at >= kConfigStart && at < kConfigStart + kConfigSize) {
            // Configuration bytes are replaced, not ANDed, so they need no erase first.
            config_.Bytes()[at - kConfigStart] = bytes[i];
        }
    }
}

std::uint8_t SimulatedPic18Chip::ReadEeprom(std::uint8_t address) const
{
    return eeprom_.Bytes()[address];
}

void SimulatedPic18Chip::WriteEeprom(std::uint8_t address, std::uint8_t value)
{
    eeprom_.Bytes()[address] = value;
}
