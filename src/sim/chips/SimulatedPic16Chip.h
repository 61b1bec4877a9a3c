#pragma once

#include <optional>
#include <vector>

#include "sim/chips/IcspChipModels.h"
#include "sim/chips/IcspTargetChip.h"

// A PIC of the 14-bit-word family in a programmer board's socket: 6-bit commands with 14-bit
// data words, a program counter that Load Configuration moves into configuration memory and
// Increment Address steps, write latches programmed by Begin Programming, bulk and chip erase,
// the device id at configuration word 6. Memories as in a HEX file of the chip: `flash` (two
// bytes a word, low byte first), `eeprom` (one byte a cell), `config` (configuration memory,
// 16 words from 0x2000 or 0x8000, two bytes a word).
class SimulatedPic16Chip : public IcspTargetChip {
public:
    SimulatedPic16Chip(const IcspChipModels::Pic16& model, bool codeProtected,
                       RefuseFunction refuse);

    const IcspChipModels::Pic16& Model() const { return model_; }
    std::uint16_t FlashWord(std::uint32_t address) const;
    std::uint16_t ConfigWord(int offset) const;
    std::uint8_t EepromByte(std::uint32_t address) const { return eeprom_.Bytes()[address]; }
    std::uint32_t ProgramCounter() const { return pc_; }

    std::vector<SimulatedMemory*> Memories() override { return {&flash_, &eeprom_, &config_}; }

    static constexpr int kConfigSpaceWords = 16;
    static constexpr int kDeviceIdOffset = 6;
    static constexpr int kConfigWordOffset = 7;
    static constexpr std::uint16_t kRevision = 1;

protected:
    void OnEnterProgramming() override;
    std::uint16_t OnTransfer(int kind, int code, std::uint16_t operand) override;

private:
    enum class Erase { Program, Data, Chip };

    void Command(int code);
    void BeginProgramming();
    void Program(bool eraseFirst);
    void EraseMemory(Erase what);
    void EraseRow();
    void Increment();
    bool InUserSpace() const { return pc_ < model_.configBase; }
    std::uint16_t ReadWord() const;
    void SetFlashWord(std::uint32_t address, std::uint16_t word);
    void SetConfigWord(int offset, std::uint16_t word);
    bool Has(unsigned command) const { return (model_.commands & command) != 0; }

    const IcspChipModels::Pic16& model_;
    SimulatedMemory flash_;
    SimulatedMemory eeprom_;
    SimulatedMemory config_;

    std::uint32_t pc_ = 0;
    std::vector<std::optional<std::uint16_t>> latches_;
    std::uint16_t lastWord_ = 0x3FFF;  // the last program or configuration word loaded
    std::uint8_t dataLatch_ = 0xFF;
    bool lastLoadWasData_ = false;
    std::optional<Erase> armedErase_;        // waits for Begin Programming
    std::optional<std::int64_t> externalStart_;  // Begin Programming Only, not yet ended
};
