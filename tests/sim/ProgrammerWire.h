#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "USB/framework/DeviceBus.h"
#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "sim/bus/SimulatedBoard.h"

// The host side of a simulated programmer board's wire, packet by packet: what the programmer
// protocol sends, built by hand in the tests.
class ProgrammerWire {
public:
    ProgrammerWire(DeviceBus& bus, const SimulatedBoard& board, bool winUsb)
        : device_(bus.OpenUsbDevice(board.Describe().devicePath).handle),
          winUsb_(winUsb),
          in_(board.InEndpoint())
    {
    }

    // Sends a packet (a 64-byte transfer on the WinUSB boards) and gives the reply, cut to
    // `replyLength`; empty when the board does not answer.
    std::vector<std::uint8_t> Exchange(std::vector<std::uint8_t> packet, std::size_t replyLength)
    {
        if (winUsb_) {
            packet.resize(64, 0);
        }
        EXPECT_TRUE(device_->Write(0x01, packet.data(), packet.size(), 1000).ok());
        std::vector<std::uint8_t> reply(64, 0);
        const auto read = device_->Read(in_, reply.data(), reply.size(), 5000);
        if (!read.ok()) {
            return {};
        }
        reply.resize(std::min(read.transferred, replyLength));
        return reply;
    }

    // One ICSP transfer; gives the reply's first two data bytes as a word.
    std::uint16_t Transfer(int kind, int code, std::uint16_t operand = 0)
    {
        const auto reply = Exchange({0x16, 0x08, static_cast<std::uint8_t>(kind),
                                     static_cast<std::uint8_t>(code), 0,
                                     static_cast<std::uint8_t>(operand),
                                     static_cast<std::uint8_t>(operand >> 8), 0, 0, 0, 0, 0, 0},
                                    10);
        EXPECT_EQ(reply.size(), 10u);
        return reply.size() < 4 ? 0xFFFF : static_cast<std::uint16_t>(reply[2] | reply[3] << 8);
    }

    void Upload(int slot, const std::vector<std::uint8_t>& scheme)
    {
        std::vector<std::uint8_t> packet = {0x10, static_cast<std::uint8_t>(scheme.size()),
                                            static_cast<std::uint8_t>(slot), 0, 0};
        packet.insert(packet.end(), scheme.begin(), scheme.end());
        EXPECT_EQ(Exchange(packet, 1).size(), 1u);
    }

    // The board type 1 entry scheme into slot 4, then programming mode.
    void Enter()
    {
        Upload(ProgrammerBoard::kEntrySlot, {ProgrammerBoard::kEntrySchemeType1.begin(),
                                             ProgrammerBoard::kEntrySchemeType1.end()});
        EXPECT_EQ(Exchange({0x14}, 1).size(), 1u);
    }

    // A PIC18 core instruction, and the table pointer set with six of them.
    void Core(std::uint16_t opcode) { Transfer(3, 0x0, opcode); }
    void SetTablePointer(std::uint32_t address)
    {
        Core(static_cast<std::uint16_t>(0x0E00 | (address >> 16)));
        Core(0x6EF8);
        Core(static_cast<std::uint16_t>(0x0E00 | ((address >> 8) & 0xFF)));
        Core(0x6EF7);
        Core(static_cast<std::uint16_t>(0x0E00 | (address & 0xFF)));
        Core(0x6EF6);
    }

    // The 32 data bytes of a block read (0x01 program memory, 0x04 EEPROM).
    std::vector<std::uint8_t> ReadBlock(std::uint8_t command, std::uint8_t family)
    {
        auto reply = Exchange({command, 0x20, family, 0, 0}, 37);
        EXPECT_EQ(reply.size(), 37u);
        return reply.size() < 37 ? std::vector<std::uint8_t>{}
                                 : std::vector<std::uint8_t>(reply.begin() + 5, reply.end());
    }

private:
    std::unique_ptr<UsbPipeDevice> device_;
    bool winUsb_;
    std::uint8_t in_;
};
