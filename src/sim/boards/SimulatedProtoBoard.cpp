/*
 * Simulates a HID bootloader that takes reports and never answers them. OnReceive checks the form
 * of the report and hands the 64 bytes after the report id to Handle, which runs plain commands
 * itself and passes program reports to Program. Either returns the reason for a refusal, or an
 * empty string. An erase must come before programming, because it sets the next address that
 * Program demands and then advances.
 */
#include "sim/boards/SimulatedProtoBoard.h"

#include <algorithm>

#include "Files/HexText.h"
#include "USB/drivers/USBProtoDriver.h"

SimulatedProtoBoard::SimulatedProtoBoard(SimBoardOptions& options, int kind)
    : SimulatedBoard(options)
{
    const bool project = kind == USBProtoDriver::kProjectKind;
    SetInterface(InterfaceClass::Hid,
                 project ? USBProtoDriver::kProjectProductId : USBProtoDriver::kProtoProductId,
                 project ? "Quennel Project Board" : "Quennel Prototype Board");
    AddMemory(flash_);
}

void SimulatedProtoBoard::OnReceive(const std::string& channel,
                                    const std::vector<std::uint8_t>& data)
{
    // Has to come first: Handle and Program read 64 payload bytes without checking a length.
    if (const std::string problem = HidReportProblem(channel, data); !problem.empty()) {
        Refuse(channel, data, problem);
    } else if (const std::string refusal = Handle(data.data() + 1); !refusal.empty()) {
        Refuse(channel, data, refusal);
    }
}

std::string SimulatedProtoBoard::Handle(const std::uint8_t* payload)
{
    const std::uint8_t command = payload[0];
    if (command == USBProtoDriver::kProgram) {
        return Program(payload);
    }
    // payload[i] is report byte i + 1. Program reports branch off above because they carry data in
    // these bytes.
    if (std::any_of(payload + 1, payload + 64, [](std::uint8_t b) { return b != 0; })) {
        return "command " + HexText::Number(command) + " with report bytes 2-64 not 0";
    }
    switch (command) {
        case USBProtoDriver::kErase: {
            auto& bytes = flash_.Bytes();
            std::fill(bytes.begin() + USBProtoDriver::kProgramStart, bytes.end(), 0xFF);
            nextAddress_ = USBProtoDriver::kProgramStart;
            ++erased_;
            MemoryChanged(flash_);
            return {};
        }
        case USBProtoDriver::kHoldProgram:
            held_ = true;
            return {};
        case USBProtoDriver::kRunProgram:
            ++started_;
            return {};
        default:
            return "unknown command " + HexText::Number(command);
    }
}

std::string SimulatedProtoBoard::Program(const std::uint8_t* payload)
{
    // Least significant byte first: 00 10 00 00 is 0x1000.
    const std::uint32_t address = payload[1] | (payload[2] << 8) | (payload[3] << 16) |
                                  (static_cast<std::uint32_t>(payload[4]) << 24);
    const std::size_t count = USBProtoDriver::kPieceBytes;
    // The data sit at the end of the report; bytes 7-32 of the report are padding.
    const std::uint8_t* data = payload + 64 - count;
    if (payload[5] != count) {
        return "program report with a count of " + std::to_string(payload[5]) + ", expected 32";
    }
    if (std::any_of(payload + 6, data, [](std::uint8_t b) { return b != 0xFF; })) {
        return "program report whose padding bytes 7-32 are not 0xFF";
    }
    if (!nextAddress_) {
        return "program report before an erase";
    }
    auto& bytes = flash_.Bytes();
    // With 16 KiB of flash and 32-byte pieces the last address taken is 0x3FE0. The piece size is
    // subtracted from the flash size, so a huge address cannot wrap past the check.
    if (address < USBProtoDriver::kProgramStart || address > bytes.size() - count) {
        return "program report for " + HexText::Number(address) +
               ", outside the program memory 0x1000-" + HexText::Number(bytes.size() - 1);
    }
    // A refused report leaves nextAddress_ alone, so the host can go on with the right one;
    // repeating a piece already written is refused.
    if (address != *nextAddress_) {
        return "program report for " + HexText::Number(address) + ", expected " +
               HexText::Number(*nextAddress_);
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Programming clears bits and sets none: 0xF0 in the flash with 0x3C sent leaves 0x30.
        bytes[address + i] &= data[i];
    }
    *nextAddress_ += static_cast<std::uint32_t>(count);
    MemoryChanged(flash_);
    return {};
}
