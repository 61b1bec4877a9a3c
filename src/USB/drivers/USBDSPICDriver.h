#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "USB/framework/USBDevice.h"
#include "USB/transport/PipeHandle.h"

class ParseCsvFile;
class ProgramBlock;

// The dsPIC bootloader of the DSPIC board (kind 6), reached over the "\MCHP_EP1" pipes. Every
// packet that touches a memory carries two parameters from the chip table, so one firmware
// serves many chips; the driver only moves them (see DspicBootloaderProtocol.h and the table
// notes in data/README.md). Program memory is written 32 image bytes per packet and each block
// is read back before the next; differences are warnings, not failures.
//
// The KX330 family derives from it and replaces the transport (the four packet operations and
// Open/IsOpen/Close) and the configuration form (WriteCONFIG/ReadCONFIG).
class USBDSPICDriver : public USBDevice {
public:
    ~USBDSPICDriver() override;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    int GetBoardType() override;
    void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) override;
    bool Open() override;
    bool IsOpen() override;
    void Close() override;
    // The block size argument is not used: the image's own block size is.
    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override;
    bool FindDevice(int index) override;
    void HoldInProgramming() override;
    int ReportBoardVersion(std::string* text) override;
    int Execute(int quiet) override;
    // Area 1 EEPROM, 2 configuration, 3 program memory; `startAddress` is the image address of
    // the area and `length` the image bytes (4 per word), as AdjustReadArea gives them.
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    // Reads the program memory of every image block back and compares it (the fourth byte of
    // a slot only on the boards that write it).
    void VerifyChip(UserProgram* program, DeviceHost* host) override;
    // The identifier the bootloader reports; it also becomes the chip id of Info(). The second
    // result is left as it is.
    void CheckChipID(int* chipId, int* family) override;
    int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                     const std::string& chipName) override;
    // Lengths from the chip record count words; the read wants image bytes (4 per word).
    void AdjustReadArea(int area, int* start, int* length) override;

    // The transport: one packet out, one reply in. On the pipes a failed transfer is failure 6.
    virtual void ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs);
    virtual void SendPacket(const std::uint8_t* packet, int length, int timeoutMs);
    // Writes and verifies the configuration words of `block` (the block holding configStart).
    virtual void WriteCONFIG(const ProgramBlock& block, const ParseCsvFile& chip);
    // Reads the configuration area into `buffer` (`length` image bytes from `start`).
    virtual void ReadCONFIG(int length, int start, std::uint8_t* buffer, const ParseCsvFile& chip);

    // Sends 0x08 once; failure 32 unless it is echoed.
    void ResetWRITE();
    void EraseFLASH(const ParseCsvFile& chip);
    // Writes and verifies every program-memory block of the image (those below the
    // configuration and EEPROM areas).
    void WriteFLASH(UserProgram* program, DeviceHost* host, const ParseCsvFile& chip);
    // Writes and verifies one EEPROM block.
    void WriteEEDATA(const ProgramBlock& block, const ParseCsvFile& chip);
    void ReadFLASH(int length, int start, std::uint8_t* buffer, DeviceHost* host,
                   const ParseCsvFile& chip);
    void ReadEEDATA(int length, int start, std::uint8_t* buffer, const ParseCsvFile& chip);
    // The TB5206's AVR fuse packet, sent when any of the three values is above 0.
    void WriteAVRConfig(int c0, int c1, int c2);
    // Refuses (18), before anything is sent, an image with data in program memory that the
    // bootloader cannot write, and lists the data of the blocks past program memory that the
    // write leaves out.
    void CheckFits(const UserProgram& program, const ParseCsvFile& chip,
                   const ProgramBlock* configBlock,
                   const std::vector<const ProgramBlock*>& eepromBlocks) const;
    // With a program file on the command line, the chip of the record must be the one selected.
    void ChipVerification(const ParseCsvFile& chip, DeviceHost* host);

protected:
    // Sends `packet` and reads up to `asked` reply bytes into `reply`; the bytes read.
    int Exchange(const std::uint8_t* packet, int length, std::uint8_t* reply, int asked,
                 int sendTimeoutMs, int receiveTimeoutMs);
    // Sends a packet whose reply is its command echoed; `failure` unless it is.
    void SendCommand(const std::uint8_t* packet, int length, int sendTimeoutMs, int failure,
                     const char* function);
    void OpenOrFail(const char* function);
    // The chip record of the host's selected chip and chip table.
    ParseCsvFile LoadRecord(DeviceHost* host);
    // Adds the configuration verify warning: "failed to erase bits" when every byte read lacks
    // only bits that the byte written has, else "failed to write", then both byte lists.
    static void AddConfigWarning(std::uint32_t configStart, const std::uint8_t* written,
                                 const std::uint8_t* read, int count);

private:
    // One read of `count` data bytes of 16-bit words (EEPROM, configuration); each word becomes
    // a 4-byte slot of `buffer` (the two bytes and two zeros), never past `room` bytes.
    void ReadWords(std::uint8_t command, std::uint32_t address, int count, std::uint16_t first,
                   std::uint16_t second, std::uint8_t* buffer, int room, const char* function);

    PipeHandle readPipe_;
    PipeHandle writePipe_;
};
