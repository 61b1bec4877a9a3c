/*
 * Imitates a flash bootloader that takes fixed-size HID reports and sends nothing back. OnReceive
 * passes a report's payload to Handle, which acts on the command in its first byte, and a false
 * result is counted as refused. No order is enforced between commands: programming without an
 * erase is accepted and merges with the bytes already there.
 */
#include "sim/SimulatedProtoBoard.h"

#include <algorithm>

#include "USB/HidDevice.h"
#include "USB/USBProtoDriver.h"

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
    // The length is tested before Handle runs because Handle reads fixed payload offsets without
    // checking them. Byte 0 is the report id, hence the + 1.
    if (channel != "hid" || data.size() != HidDevice::kReportSize || !Handle(data.data() + 1)) {
        ++refused_;
    }
}

bool SimulatedProtoBoard::Handle(const std::uint8_t* payload)
{
    auto& bytes = flash_.Bytes();
    switch (payload[0]) {
        case USBProtoDriver::kErase:
            std::fill(bytes.begin() + USBProtoDriver::kProgramStart, bytes.end(), 0xFF);
            ++erased_;
            return true;
        case USBProtoDriver::kProgram: {
            const std::uint32_t address = payload[1] | (payload[2] << 8) | (payload[3] << 16) |
                                          (static_cast<std::uint32_t>(payload[4]) << 24);
            const std::size_t count = USBProtoDriver::kPieceBytes;
            // Subtracting the count from the size, rather than adding it to the address, keeps a
            // huge address from wrapping past the check. With 16384 bytes of flash and 32-byte
            // pieces, 16352 is the last address accepted.
            if (payload[5] != count || address % count != 0 ||
                address < USBProtoDriver::kProgramStart || address > bytes.size() - count) {
                return false;
            }
            // The data sit at the end of the report.
            const std::uint8_t* data = payload + 64 - count;
            for (std::size_t i = 0; i < count; ++i) {
                bytes[address + i] &= data[i];
            }
            return true;
        }
        case USBProtoDriver::kHoldProgram:
            held_ = true;
            return true;
        case USBProtoDriver::kRunProgram:
            ++started_;
            return true;
        default:
            return false;
    }
}
