#pragma once

#include <array>
#include <optional>
#include <vector>

#include "sim/chips/IcspChipModels.h"
#include "sim/chips/IcspTargetChip.h"

// A PIC18 in a programmer board's socket: 4-bit commands with 16-bit operands, the core
// instructions the programming sequences use (MOVLW, MOVWF, CLRF, BSF, BCF, MOVF on the table
// pointer, TABLAT and the EEPROM registers), table reads, table writes into the write buffer
// that a programming pulse then programs, bulk erase through 0x3C0004/0x3C0005, EEPROM writes
// that take 4 ms, the device id at 0x3FFFFE. 14-bit-family transfers reach no PIC18 command and
// read all ones. Memories as in a HEX file: `flash`, `eeprom`, `config` (0x300000-0x30000D),
// `ids` (0x200000-0x200007).
class SimulatedPic18IcspChip : public IcspTargetChip {
public:
    SimulatedPic18IcspChip(const IcspChipModels::Pic18& model, bool codeProtected,
                           RefuseFunction refuse);

    const IcspChipModels::Pic18& Model() const { return model_; }
    std::uint8_t TableRead(std::uint32_t address) const;
    std::uint32_t TablePointer() const { return tblptr_; }

    std::vector<SimulatedMemory*> Memories() override { return {&flash_, &eeprom_, &config_, &ids_}; }

    static constexpr std::uint32_t kIdStart = 0x200000;
    static constexpr std::uint32_t kConfigStart = 0x300000;
    static constexpr std::uint32_t kDeviceIdLow = 0x3FFFFE;
    static constexpr std::uint8_t kRevision = 1;
    static constexpr int kEepromWriteUs = 4000;

protected:
    void OnEnterProgramming() override;
    std::uint16_t OnTransfer(int kind, int code, std::uint16_t operand) override;
    void OnPulse(std::int64_t highUs, std::int64_t lowUs) override;

private:
    enum class Target { Flash, Ids, Config };
    struct PendingWrite {
        Target target;
        std::uint32_t address;
        std::uint8_t value;  // configuration byte
    };

    void CoreInstruction(std::uint16_t opcode);
    void WriteRegister(int address, std::uint8_t value);
    std::uint8_t ReadRegister(int address);
    void SetEecon1Bit(int bit, bool set);
    void TableWrite(int code, std::uint16_t operand);
    std::uint8_t TableReadCommand(int code);
    void RunErase();
    std::uint32_t EepromAddress() const;

    bool Eepgd() const { return (eecon1_ & 0x80) != 0; }
    bool Cfgs() const { return (eecon1_ & 0x40) != 0; }

    const IcspChipModels::Pic18& model_;
    SimulatedMemory flash_;
    SimulatedMemory eeprom_;
    SimulatedMemory config_;
    SimulatedMemory ids_{"ids", 8};

    std::uint32_t tblptr_ = 0;
    std::uint8_t w_ = 0;
    std::uint8_t tablat_ = 0;
    std::uint8_t eeadr_ = 0;
    std::uint8_t eeadrh_ = 0;
    std::uint8_t eedata_ = 0;
    std::uint8_t eecon1_ = 0;
    std::int64_t eepromWriteUntil_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint8_t eraseLow_ = 0;   // 0x3C0004
    std::uint8_t eraseHigh_ = 0;  // 0x3C0005
    bool eraseArmed_ = false;
    std::optional<PendingWrite> pending_;
};
