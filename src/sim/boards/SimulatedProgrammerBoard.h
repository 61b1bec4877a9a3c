#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/bus/SimulatedBoard.h"
#include "sim/chips/IcspTargetChip.h"

// A programmer board of kinds 9 (kx210, "\MCHP_EP1" pipes), 10 (kx210v9), 18 (tb5201) and 19
// (tb5205) (WinUSB, 64-byte transfers), with a target chip in its socket. The firmware answers
// the packets of the programmer protocol: version, supply reading and board configuration,
// schemes uploaded into slots 0-5 and run by programming-mode entry (slot 4) and exit (slot 5)
// and by block writes (slot 1) (slots 4 and 5 start with the board type's own schemes; without
// an exit scheme the board releases the target itself), single ICSP transfers, 32-byte block reads of program memory
// and EEPROM; the v9 boards also switch the target supply, the TB boards read a 14-bit device
// id on request. Packets the firmware does not accept get no answer. Keys:
//   chip=NAME    the chip in the socket (a PIC16/PIC12/PIC18 of 8bConfigData.csv, default
//                18F4550), or none for an empty socket
//   supply=VOLTS the programming supply (default 12.5)
//   protect=1    the chip is code-protected until a bulk erase clears its configuration
//
// Scheme bytes (the firmware's own language): 0 c, 2 c, 4 c and 1 c lo hi, 3 c lo hi are
// transfers of that kind; 9 n is a board operation (below); 10 ends the scheme.
// Board operations (scheme "9 n", or ICSP transfer kind 9 with code n):
//   0 MCLR low; 2, 5, 64 programming voltage on MCLR; 3 PGC/PGD low; 4 PGC/PGD released;
//   6 lines reset (programming voltage off); 7 MCLR released (the target runs); 65 programming
//   voltage off; 30 target supply off; 31 target supply on; 16-21 wait 1 us, 10 us, 100 us,
//   1 ms, 10 ms, 100 ms; 29 lo hi programming pulse (PGC high lo x 100 us, then low hi x 1 ms);
//   70 EEPROM reads start again at address 0.
//   In a scheme only: 67 m k: unless (word address & m) == m, skip the next k operations;
//   68 kind c: transfer of kind 1 or 3 with command c and the block write's current word.
class SimulatedProgrammerBoard : public SimulatedBoard {
public:
    SimulatedProgrammerBoard(SimBoardOptions& options, int kind);

    // The chip in the socket; null when it is empty.
    IcspTargetChip* Chip() { return chip_.get(); }
    bool TargetPowered() const { return targetPowered_; }
    int UpdateRequests() const { return updateRequests_; }

    // What tells the board kinds apart.
    struct Variant;

    static constexpr int kSlots = 6;

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    struct Operation {
        std::uint8_t bytes[4] = {};
        int length = 0;
    };
    using Scheme = std::vector<Operation>;

    // The packet's length by its command byte, or nothing when the board has no such packet.
    std::optional<std::size_t> PacketLength(const std::vector<std::uint8_t>& data) const;
    std::optional<std::vector<std::uint8_t>> Answer(const std::vector<std::uint8_t>& packet);
    std::optional<std::vector<std::uint8_t>> Transfer(const std::vector<std::uint8_t>& packet);
    std::optional<std::vector<std::uint8_t>> ReadBlock(const std::vector<std::uint8_t>& packet);
    std::optional<std::vector<std::uint8_t>> UploadScheme(const std::vector<std::uint8_t>& packet);
    std::optional<Scheme> ParseScheme(const std::uint8_t* bytes, std::size_t length);
    bool ValidTransfer(int kind, int code) const;
    void RunScheme(const Scheme& scheme, std::optional<std::uint16_t> word);
    void BoardOperation(int operation, std::uint8_t a, std::uint8_t b);
    std::uint16_t ChipTransfer(int kind, int code, std::uint16_t operand);
    std::uint8_t ReadEepromByte18();
    // Refuses the packet being answered.
    void RefusePacket(const std::string& reason);
    void SetTargetPower(bool on);
    void SetProgrammingVoltage(bool on);
    std::uint8_t SupplyReading() const;

    const Variant& variant_;
    std::unique_ptr<IcspTargetChip> chip_;
    double supplyVolts_ = 12.5;
    std::array<Scheme, kSlots> slots_;
    bool targetPowered_ = false;
    std::int64_t boardUs_ = 0;
    std::uint32_t wordCounter_ = 0;   // words of block writes since programming mode began
    std::uint32_t eepromAddress_ = 0;  // next EEPROM byte of a PIC18 block read
    int updateRequests_ = 0;
    std::string channel_;                 // the packet being answered, for refusals
    std::vector<std::uint8_t> packet_;
};
