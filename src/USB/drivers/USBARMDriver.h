#pragma once

#include <cstdint>
#include <vector>

#include "USB/framework/USBDevice.h"
#include "USB/protocol/ArmBootloaderProtocol.h"
#include "USB/transport/PipeHandle.h"

// The ARM board's USB bootloader (kind 8, "ARM BOOTLOADER"): two bulk pipes, "\PIPE00" to the
// board and "\PIPE01" back, and a byte protocol of one-letter commands, 32-bit numbers and
// one-character prompts. The whole program goes as one contiguous stream from the application
// start; the board cannot erase on request. Destroying a driver that wrote or read the board
// tells the board to run its program (once it has run, it is no bootloader any more).
class USBARMDriver : public USBDevice {
public:
    // How long the board may take for a prompt.
    static constexpr int kPromptTimeoutMs = 2000;
    // The largest program the stream carries: the biggest chip's flash above the bootloader.
    static constexpr int kMaxProgramBytes =
        ArmBootloader::kLargestFlashEnd - ArmBootloader::kApplicationStart;

    ~USBARMDriver() override;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    int GetBoardType() override;
    void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) override;
    bool Open() override;
    bool IsOpen() override;
    void Close() override;
    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override;
    bool FindDevice(int index) override;
    void HoldInProgramming() override;
    int ReportBoardVersion(std::string* text) override;
    int Execute(int quiet) override;
    // Reads `length` bytes of the program from the application start (the start address and
    // the area are not sent). The pipes stay open afterwards.
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    void CheckChipID(int* chipId, int* family) override;
    int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                     const std::string& chipName) override;
    void AdjustReadArea(int area, int* start, int* length) override;
    // Reads the stream back with 'R' and compares it with the image.
    void VerifyChip(UserProgram* program, DeviceHost* host) override;

    // Sends a command letter and checks the board's prompt.
    void SendCommand(std::uint8_t letter);
    // Sends a 32-bit number and checks the board's prompt; `refused` is added to the detail of
    // a prompt that refuses the number.
    void SendInt(std::uint32_t value, const std::string& refused = {});
    // Reads up to `count` bytes in at most five reads; the number of bytes that came.
    int ReadBytes(std::uint8_t* buffer, int count);
    // Sends the image as one contiguous stream.
    void BreakDownDataStructure(UserProgram* program, DeviceHost* host);

    // The time-out for moving `bytes` of data: the prompt time plus 40 us a byte, so that a
    // board programming its flash as the stream arrives is waited for.
    static int DataTimeoutMs(int bytes);

private:
    // The bytes WriteChip streams for `program`: from its first block to the end of its last,
    // gaps erased, in whole 256-byte pieces; failure 18 naming the span when it is too long.
    static std::vector<std::uint8_t> Stream(const UserProgram& program);
    // The board places the stream at its load address (0x2000) wherever the file put it. A
    // program that starts elsewhere is placed there with a warning naming both addresses, and
    // refused (18) when its reset vector shows it cannot run there. A program starting at 0 is
    // taken for a raw binary of a program linked for the load address: no warning.
    static void CheckPlacement(const UserProgram& program, const std::vector<std::uint8_t>& stream);
    // Reads one prompt byte; failure 6 from `function` unless it is '>' or '#' (with
    // `refused` after the prompt in the detail).
    void ExpectPrompt(const char* function, const std::string& refused = {});

    PipeHandle readPipe_;
    PipeHandle writePipe_;
    // Set by WriteChip and ReadChip, cleared by Execute: the board was used and its program not
    // started yet, so destroying the driver starts it.
    bool used_ = false;
};
