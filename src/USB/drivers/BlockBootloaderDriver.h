#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "USB/drivers/HidBoardDriver.h"

class ProgramBlock;

// The one implementation of the HID block bootloader that four boards run (TIKO 16DSP, the
// KX210 v9's own bootloader, the Pacer Vettle robot, the VOLC P16). A message is a command byte
// and its data, sent as a frame (BlockFrame) in 65-byte output reports. The board acknowledges
// nothing but the robot's name and key requests, so the driver paces itself with fixed pauses.
// A program travels as Intel HEX records in binary form, every fourth byte (the dsPIC's phantom
// byte) sent as 0; data past the chip's program memory is listed as a warning and not sent.
// The connection is closed when the operation that opened it ends, so no handle leaks.
class BlockBootloaderDriver : public HidBoardDriver {
public:
    enum Command : std::uint8_t {
        kHold = 1,
        kErase = 2,
        kRecord = 3,
        kExecute = 5,
        kGetName = 6,
        kSetName = 7,
        kGetKey = 8,
        kSetKey = 9,
    };

    static constexpr int kRecordLength = 16;
    static constexpr int kHoldPauseMs = 200;
    static constexpr int kErasePauseMs = 10;
    static constexpr int kExecutePauseMs = 10;
    static constexpr int kEraseProgressSteps = 50;
    static constexpr int kEraseStepMs = 10;
    static constexpr int kChipId = 6241;
    static constexpr int kChipFamily = 33;
    // The program memory of the boards' dsPIC33EP256MU806 as the image addresses it: 0x15600
    // instructions of four image bytes. Data past it is not sent.
    static constexpr std::uint32_t kFlashEnd = 0x55800;

    // One warning per piece of data past the program memory, which is not sent ("Data at
    // [060000]-[0600ff] not written: the program memory is [000000]-[0557ff]"). The robot's
    // Bluetooth link sends by the same rule.
    static std::vector<std::string> OutsideFlash(const UserProgram& program);

    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override;
    bool FindDevice(int index) override;
    void HoldInProgramming() override;
    int ReportBoardVersion(std::string* text) override;
    int Execute(int quiet) override;
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    void CheckChipID(int* chipId, int* family) override;
    int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                     const std::string& chipName) override;
    void AdjustReadArea(int area, int* start, int* length) override;

protected:
    // `className` names the operations in failure reports ("USBPVDriver::WriteChip").
    BlockBootloaderDriver(const char* className, std::uint16_t productId, int kind);

    // Checks that the image is meant for this board before anything is sent; returns the block
    // that must not be sent (or null). Throws, having told the user, when the image is wrong.
    virtual const ProgramBlock* CheckImage(UserProgram& program, DeviceHost* host);

    // Sends a command without data on the open connection and pauses `pauseMs` (a plain sleep).
    bool SendCommand(std::uint8_t command, int pauseMs);
    // Sends a whole payload (command byte and data) as one frame on the open connection.
    bool SendPayload(std::span<const std::uint8_t> payload);

    // "<class>::<operation>", the name failures carry.
    std::string OperationName(const char* operation) const;

private:
    void SendRecords(const UserProgram& program, const ProgramBlock* skip, DeviceHost* host);

    const char* className_;
    std::uint16_t productId_;
    int kind_;
};
