#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "sim/bus/SimulatedMemory.h"

// A PIC18 USB microcontroller as its own bootloader sees it: program memory that behaves like
// flash (erased to 0xFF in 64-byte pieces, a write can only clear bits), a write-protected boot
// block below 0x800, 256 bytes of EEPROM, the 14 configuration bytes at 0x300000 and the two
// device id bytes at 0x3FFFFE/0x3FFFFF. Table reads of unimplemented addresses give 0.
class SimulatedPic18Chip {
public:
    struct Model {
        const char* name;
        std::uint16_t deviceId;  // DEVID2 << 8 | DEVID1, revision bits clear
        std::uint32_t flashSize;
    };

    // The model of a chip id (DeviceInfo form, such as 4640), or null.
    static const Model* ModelForChipId(int chipId);

    // `deviceId` is what the id bytes read (the model's id with a revision, or any other value).
    SimulatedPic18Chip(const Model& model, std::uint16_t deviceId);

    const Model& GetModel() const { return model_; }
    std::uint16_t DeviceId() const { return deviceId_; }

    // A table read of any address (program memory, configuration, device id).
    std::uint8_t TableRead(std::uint32_t address) const;
    // Erases the 64-byte piece holding `address`; the boot block and addresses past the end of
    // program memory are left alone.
    void EraseFlashPiece(std::uint32_t address);
    // Programs bytes from `address`: each byte can only clear bits. Ignored outside the
    // application area.
    void ProgramFlash(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Writes configuration bytes; addresses outside 0x300000-0x30000D are ignored.
    void WriteConfig(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::uint8_t ReadEeprom(std::uint8_t address) const;
    void WriteEeprom(std::uint8_t address, std::uint8_t value);

    SimulatedMemory& Flash() { return flash_; }
    SimulatedMemory& Eeprom() { return eeprom_; }
    SimulatedMemory& Config() { return config_; }

private:
    bool InApplicationArea(std::uint32_t address) const;

    const Model& model_;
    std::uint16_t deviceId_;
    SimulatedMemory flash_;
    SimulatedMemory eeprom_{"eeprom", 256};
    SimulatedMemory config_;
};
