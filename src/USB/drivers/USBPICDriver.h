#pragma once

#include <cstdint>

#include "USB/framework/USBDevice.h"
#include "USB/transport/PipeHandle.h"

class ProgramBlock;

// The USB bootloader in the first 2 KB of the PIC18 USB chip on boards of kinds 1-5 (Pacer
// Cirrenta, VOLC, Hasplink PIC, TIKO 28P, TIKO 40P). It rewrites program memory from 0x800, the
// EEPROM and the configuration bytes through command packets on the "\MCHP_EP1" pipes: one
// packet, one reply. Every row written is read back and compared.
class USBPICDriver : public USBDevice {
public:
    // Results of SendReceive.
    static constexpr int kReplyFull = 1;
    static constexpr int kReplyShort = 2;
    static constexpr int kTransferFailed = 6;

    ~USBPICDriver() override;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) override;
    bool Open() override;
    bool IsOpen() override;
    void Close() override;
    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override;
    bool FindDevice(int index) override;
    void HoldInProgramming() override;
    int ReportBoardVersion(std::string* text) override;
    int Execute(int quiet) override;
    // Area 3 reads `length` bytes of program memory from `startAddress`; area 2 reads the 14
    // configuration bytes (at most `length` of them); area 1 reads the whole 256-byte EEPROM
    // from the board and stores its first `length` bytes (at most 256). Nothing is ever stored
    // past `length` bytes of `buffer`.
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    void CheckChipID(int* chipId, int* family) override;
    int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                     const std::string& chipName) override;
    // Program memory is read from past the boot block (0x800) to the area's end; the
    // configuration length counts words (two bytes each).
    void AdjustReadArea(int area, int* start, int* length) override;
    // Reads back the program memory, the configuration (when written) and the EEPROM of the
    // image and compares them.
    void VerifyChip(UserProgram* program, DeviceHost* host) override;

    // One exchange: writes `packet` within `sendTimeoutMs`, then reads up to `*replyLength`
    // bytes within `receiveTimeoutMs` and stores how many came. kReplyFull, kReplyShort or
    // kTransferFailed. A reply length of 0 reads nothing.
    int SendReceive(const std::uint8_t* packet, int packetLength, std::uint8_t* reply,
                    int* replyLength, int sendTimeoutMs, int receiveTimeoutMs);

    // Erases `count` bytes of program memory from 0x800 in 64-byte pieces.
    void EraseFLASH(int count, DeviceHost* host);
    // Writes and verifies the program-memory blocks of the image (those below 0x200000). Blocks
    // from 0x200000 up that are neither configuration nor EEPROM (the ID locations) are not
    // written; one that holds data adds a warning.
    void WriteFLASH(UserProgram* program, DeviceHost* host);
    void WriteEEDATA(const ProgramBlock& block);
    void WriteCONFIG(const ProgramBlock& block);
    void ReadFLASH(int length, int start, std::uint8_t* buffer, DeviceHost* host);
    // Reads the whole 256-byte EEPROM and stores its first `length` bytes (at most 256) in
    // `buffer`.
    void ReadEEDATA(std::uint8_t* buffer, int length);
    void ReadCONFIG(std::uint32_t address, std::uint8_t* value);
    // Program memory size from the device id bytes: 0x6000, 0x8000, or 0 for another chip.
    int GetFlashSize();
    // Before anything is erased: failure 18 naming the first data the bootloader cannot write
    // (in its boot block or past the chip's flash); without `writeConfig`, a warning for the
    // configuration data left out.
    void CheckFits(const UserProgram& program, bool writeConfig) const;

private:
    // Sends one packet whose reply is the command byte alone; failure 6 unless it comes.
    void SendWriteCommand(const std::uint8_t* packet, int packetLength, int sendTimeoutMs,
                          int receiveTimeoutMs, const char* function);
    // Reads `count` bytes (at most 59) with `command` from `address` into `out`; failure 6 on a
    // transfer failure or a short reply, 20 when the reply does not echo the packet.
    void ReadPacket(std::uint8_t command, std::uint32_t address, int count, std::uint8_t* out,
                    int sendTimeoutMs, int receiveTimeoutMs, const char* function);
    // Sends one 16-byte row with `writeCommand`, reads it back with `readCommand` and raises
    // failure 20 where the bytes read back at `compared` positions differ.
    void WriteRow(std::uint8_t writeCommand, std::uint8_t readCommand, std::uint32_t address,
                  const std::uint8_t* row, std::uint32_t comparedFrom, std::uint32_t comparedTo,
                  const char* function);
    void OpenOrFail(const char* function);

    PipeHandle readPipe_;
    PipeHandle writePipe_;
    // What went wrong with the last SendReceive, for the detail of failure 6.
    std::string transferDetail_;
};
