#pragma once

#include "USB/drivers/USBHID.h"

// The prototype board (kind 11, product id 0x00E8) and the project board (kind 12, product id
// 0x00E9): a PIC18F24K50 whose HID bootloader takes unanswered 65-byte reports. Writing erases
// the chip and streams the program memory in 32-byte pieces, in order from 0x1000 (just above
// the bootloader) to the last piece the image fills, each byte at its own address and gaps as
// erased bytes. Data outside the program memory (below 0x1000 or past the flash) is not sent;
// the send lists it as a warning.
//
// Program report: 0, 0x05, target address (32-bit little-endian), 32, 26 bytes 0xFF, 32 data
// bytes. Other commands: 0, the command, 63 zero bytes.
class USBProtoDriver : public USBHID {
public:
    static constexpr std::uint16_t kProtoProductId = 0x00E8;
    static constexpr std::uint16_t kProjectProductId = 0x00E9;
    static constexpr int kProtoKind = 11;
    static constexpr int kProjectKind = 12;

    enum ProtoCommand : std::uint8_t {
        kErase = 0x04,
        kProgram = 0x05,
        kHoldProgram = 0x0D,
        kRunProgram = 0x0E,
    };
    static constexpr std::uint32_t kProgramStart = 0x1000;
    static constexpr int kPieceBytes = 32;
    // The board's PIC18F24K50 has 16 KiB of flash; programs go from kProgramStart to here.
    static constexpr std::uint32_t kFlashEnd = 0x4000;
    // Progress steps once per 256 bytes sent.
    static constexpr std::uint32_t kPageBytes = 256;
    static constexpr int kChipId = 0x5C60;
    static constexpr int kChipFamily = 18;
    static constexpr int kReadAreaStart = 2048;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    int GetBoardType() override;
    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override;
    bool FindDevice(int index) override;
    void HoldInProgramming() override;
    int Execute(int quiet) override;
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    void CheckChipID(int* chipId, int* family) override;
    int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                     const std::string& chipName) override;
    void AdjustReadArea(int area, int* start, int* length) override;

private:
    // Opens, sends one command report and closes; `quiet` keeps a board that is not there from
    // being a failure.
    void SendCommand(std::uint8_t command, const char* operation, bool quiet = false);
};
