#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus/SimulatedBoard.h"
#include "sim/chips/SimulatedDspicChip.h"

// The dsPIC bootloader boards: the DSPIC board (kind 6, "\MCHP_EP1" pipes, exact packet
// lengths) and the KX330 family (kinds 16, 20-23, WinUSB, every packet one 64-byte transfer,
// configuration only in the eight-byte form; kind 21 also takes the AVR fuse packet, kinds 21
// and 23 keep the fourth byte of each program-memory slot). The packet parameters are checked
// against the chip as data/README.md describes them. A packet the bootloader does not accept
// gets a one-byte reply that is not its echo, and is refused (an error line in the wire trace,
// SimulatedBoard::Refusals).
// Keys: chip=NAME (33EP256MU806, 33EP512MU810, 33FJ128GP802, 30F4011; default 33EP256MU806),
//       devid=N (the identifier the board reports instead of the chip's).
class SimulatedDspicBoard : public SimulatedBoard {
public:
    SimulatedDspicBoard(SimBoardOptions& options, int kind);

    SimulatedDspicChip& Chip() { return *chip_; }
    int Kind() const { return kind_; }
    int StartCount() const { return starts_; }
    // The three AVR fuse bytes of the TB5206 (0xFF until written).
    SimulatedMemory& AvrFuses() { return avrFuses_; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    using Packet = std::vector<std::uint8_t>;
    std::optional<Packet> Answer(const Packet& packet);
    // Refuses the packet being handled; the answer is the "not accepted" byte.
    std::optional<Packet> NotAccepted(const std::string& reason);
    // Records a refusal of the packet being handled (SimulatedBoard::Refuse).
    void Record(const std::string& reason);
    bool WinUsb() const { return kind_ != 6; }
    // Checks the length of a packet that must be `length` bytes (on the pipes; a WinUSB
    // transfer is always 64 bytes).
    bool LengthIs(const Packet& packet, std::size_t length) const;
    bool LengthIn(const Packet& packet, std::size_t a, std::size_t b) const;

    std::optional<Packet> AnswerReadProgram(const Packet& packet);
    std::optional<Packet> AnswerWriteProgram(const Packet& packet);
    std::optional<Packet> AnswerErase(const Packet& packet);
    std::optional<Packet> AnswerReadEeprom(const Packet& packet);
    std::optional<Packet> AnswerWriteEeprom(const Packet& packet);
    std::optional<Packet> AnswerReadConfig(const Packet& packet);
    std::optional<Packet> AnswerWriteConfig(const Packet& packet);
    std::optional<Packet> ConfigForm(const Packet& packet);
    // Programs the collected row (a row larger than one packet).
    void ProgramRow();

    int kind_;
    std::unique_ptr<SimulatedDspicChip> chip_;
    std::uint16_t deviceId_ = 0;
    int starts_ = 0;
    // The channel and bytes of the packet being handled, for the refusals.
    std::string receivingChannel_;
    std::vector<std::uint8_t> receiving_;
    SimulatedMemory avrFuses_{"avr", 3};
    // The row being collected: its first address, its slots, and the next address expected.
    std::optional<std::uint32_t> rowStart_;
    std::vector<std::uint8_t> row_;
    std::uint32_t rowNext_ = 0;
};
