#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/bus/SimulatedMemory.h"

// A dsPIC30F/33F/33E as its bootloader sees it, in device address units (two per instruction or
// data word): program memory of 24-bit instructions that behaves like flash (erased in erase
// units, programming only clears bits), the data EEPROM of 16-bit words where the chip has one,
// and the configuration registers from 0xF80000. The bootloader lives in the last erase unit
// of user program memory; the chip never erases or programs it.
//
// Memories (image form, so a --sim-state file reads like the chip's HEX): "flash" 4 bytes per
// instruction (three data bytes, low first, and the phantom byte), "eeprom" and "config" 2
// bytes per word.
class SimulatedDspicChip {
public:
    struct Model {
        const char* name;
        std::uint16_t deviceId;
        std::uint32_t instructions;   // user program memory
        std::uint32_t eraseUnit;      // instructions per erase operation
        std::uint16_t eraseNvmcon;
        std::uint16_t programNvmcon;
        std::uint32_t programUnit;    // instructions per programming operation
        std::uint32_t eepromWords;    // 0 without EEPROM
        std::uint32_t eepromAddress;  // device address of the first EEPROM word
        std::uint16_t eepromNvmcon;
        std::uint32_t configWords;
        int configWidth;              // bits of each configuration register
        std::uint16_t configNvmcon;
    };
    static constexpr std::uint32_t kConfigAddress = 0xF80000;
    static constexpr int kProgramWidth = 24;
    static constexpr int kEepromWidth = 16;

    // The model named `name` (as in the chip table), or null.
    static const Model* ModelNamed(const std::string& name);

    explicit SimulatedDspicChip(const Model& model);

    const Model& GetModel() const { return model_; }
    SimulatedMemory& Flash() { return flash_; }
    SimulatedMemory& Eeprom() { return eeprom_; }
    SimulatedMemory& Config() { return config_; }

    // End of user program memory and the first address of the bootloader, device units.
    std::uint32_t ProgramEnd() const { return 2 * model_.instructions; }
    std::uint32_t BootloaderStart() const;
    bool InProgram(std::uint32_t address, std::uint32_t units) const;
    bool InEeprom(std::uint32_t address, std::uint32_t units) const;
    bool InConfig(std::uint32_t address, std::uint32_t units) const;

    // Erases every erase unit below the bootloader.
    void EraseProgram();
    // Programs 4-byte slots from an even `address`: each byte can only clear bits. False when
    // a slot was not erased (it still gets the AND of both).
    bool Program(std::uint32_t address, std::span<const std::uint8_t> slots);
    // The 4-byte slot of the instruction at `address`.
    std::span<const std::uint8_t> Slot(std::uint32_t address) const;
    // Erases and writes one EEPROM word.
    void WriteEepromWord(std::uint32_t address, std::uint8_t low, std::uint8_t high);
    std::uint16_t EepromWord(std::uint32_t address) const;
    // Writes the low `configWidth` bits of one register.
    void WriteConfigWord(std::uint32_t address, std::uint8_t low, std::uint8_t high);
    // A register as a 16-bit read gives it: bits above its width read as 1.
    std::uint16_t ConfigWord(std::uint32_t address) const;

private:
    const Model& model_;
    SimulatedMemory flash_;
    SimulatedMemory eeprom_;
    SimulatedMemory config_;
};
