#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "USB/framework/ReadBackCheck.h"
#include "USB/framework/USBDevice.h"
#include "USB/framework/WriteContext.h"
#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "USB/transport/PipeHandle.h"
#include "scripts/ParseCsvFile.h"

// The KX210 programmer board (kind 9, product id 0x0020) and the base of the KX210 v9 family.
// The board programs a separate target chip, a PIC of the 14-bit-word family or a PIC18, over
// ICSP. Its firmware knows only schemes (byte sequences uploaded into slots that switch the
// target's supply and programming voltage), single ICSP transfers and 32-byte block moves;
// everything chip-specific is decided here and in the chip's scripts (PPPScriptRunner): chip
// detection, the split of the image, and the write, read, erase and verify flows.
// The packets travel over the "\MCHP_EP1" pipes; the v9 boards replace the packet layer
// (SendPacket, ReceivePacket) and switch the target supply (SetTargetPower).
class USBPPPDriver : public USBDevice {
public:
    enum class SchemeKind { Entry, Exit };

    USBPPPDriver();
    ~USBPPPDriver() override;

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
    // Area 1 EEPROM, 2 configuration, 3 program memory; never stores more than `length` bytes.
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    // Reads program memory back up to the image's last program byte and compares it (a 14-bit
    // word only in the bits it keeps).
    void VerifyChip(UserProgram* program, DeviceHost* host) override;
    void CheckChipID(int* chipId, int* family) override;
    int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                     const std::string& chipName) override;
    // Doubles the configuration length (words to bytes). The EEPROM length of the chip table
    // is already in image bytes for both families, so it is kept.
    void AdjustReadArea(int area, int* start, int* length) override;

    // --- the packet layer ---
    // Reads one reply of at most `*length` bytes; `*length` becomes the bytes received.
    virtual void ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs);
    virtual void SendPacket(const std::uint8_t* packet, int length, int timeoutMs);
    // Switches the target's supply; the KX210 has no switch.
    virtual void SetTargetPower(bool on);

    // --- board and ICSP operations (also used by the script runner) ---
    // Sends `packet` and reads its reply into `reply` (zeroed first; at least 64 bytes). Fails
    // with 6 when fewer than `needed` reply bytes come. A reply that did not come in time is
    // read and dropped before the next packet, so it is never taken for that one's.
    void Exchange(std::span<const std::uint8_t> packet, std::uint8_t* reply, int replyLength,
                  int needed = 0);
    // One ICSP command word (class in bits 6-8) with its operand; class 5 fails with 41.
    void SendCommand(int commandWord, std::uint32_t operand);
    void IcspTransfer(int kind, int code, const std::array<std::uint8_t, 8>& operand);
    std::uint16_t LastReplyWord() const;
    const std::array<std::uint8_t, 8>& LastReply() const { return lastReply_; }
    void SetTablePointer(std::uint32_t address);
    // Sends packet 0x14 or 0x15 alone (0x15 clears the programming-mode flag).
    void SendProgModePacket(bool enter);
    void EnterProgrammingMode();
    void LeaveProgrammingMode();

    // The scheme buffer and its upload.
    // The board type's entry or exit scheme (empty for an unknown type).
    void LoadBuiltInScheme(SchemeKind which, int boardType);
    void ClearScheme() { schemeLength_ = 0; }
    // Appends one byte; a scheme longer than an upload packet carries fails with 41.
    void AppendSchemeByte(std::uint8_t value, const std::string& schemeName);
    int SchemeLength() const { return schemeLength_; }
    void UploadScheme(int slot);

    // Writes 32 bytes with the scheme in slot 1 (packet 0x02).
    void WriteFlashBlock(const std::uint8_t* data);
    void ReadFlashBlock(std::uint8_t* data);
    void ReadEepromBlock(std::uint8_t* data);

    // Runs one section of the chip's scripts: 0 erase, 1 program memory, 2 configuration,
    // 3 EEPROM.
    void ProcessScript(int section, const ParseCsvFile& chip, DeviceHost* host);
    // A safe point between two reads: on a Cancel the target leaves programming mode and the
    // stop is raised.
    void StopPoint(DeviceHost* host);

    // Reads the supply and the board configuration; returns and keeps the board type.
    int QueryBoard();
    // The supply checks: fails with 44 (below 5) or 43 (below the type's limit), warns above
    // 227, otherwise sets the programming-mode flag.
    void SetProgMode(int* boardType, double reading);
    // The chip in the socket: identifier and family (16, 18, or 0 when none was found).
    void DetectChipId(int* id, int* family);
    std::uint16_t ReadPic16DeviceId();

    bool Is18F() const { return is18F_; }
    int BoardTypeValue() const { return boardType_; }
    bool ProgModeActive() const { return progModeActive_; }
    double BoardVoltage() const { return boardVoltage_; }
    const ParseCsvFile& Chip() const { return chip_; }

    // The zeroed buffer every packet and reply is built in.
    using Buffer = std::array<std::uint8_t, 64>;

    // Waits on the calling window when there is one, else on the bus clock.
    static void Wait(DeviceHost* host, int milliseconds);

private:
    void OpenOrFail(const char* function);
    // Reads and drops the reply of a packet whose reply did not come in time.
    void DiscardLateReply();
    void RequireChip(DeviceHost* host, const char* function);
    void AutoErase(int boardType, DeviceHost* host, const ParseCsvFile& chip);
    // Identifies the chip for a write: detection, look-up and the two prompts.
    void SettleChip(DeviceHost* host);
    // The write's own check of program memory: a difference fails with 20, unless the block
    // reads as zeros after a write that set the configuration (code protection): a warning.
    void VerifyFlash(std::uint32_t programSize);
    void ReportFlashDifference(std::uint64_t address, std::uint8_t expected, std::uint8_t read,
                               const std::array<std::uint8_t, ProgrammerBoard::kBlockBytes>& block) const;
    // The bits of each program-memory byte the chip keeps.
    KeptBits ProgramWordBits() const;
    void Write18FConfig(const ProgramBlock& configBlock);
    void SetIs18F();
    std::uint8_t FamilyByte() const;
    void ReadBlocks(std::uint8_t command, int groups, int unitBytes, std::uint8_t* buffer,
                    int length, DeviceHost* host);

    PipeHandle readPipe_;
    PipeHandle writePipe_;
    std::array<std::uint8_t, 8> lastReply_{};
    int schemeLength_ = 0;
    bool is18F_ = false;
    bool progModeActive_ = false;
    double boardVoltage_ = 0.0;
    std::array<std::uint8_t, 256> scheme_{};
    WriteContext writeContext_;
    ParseCsvFile chip_;
    int boardType_ = 0;
    int detectedFamily_ = 0;  // family found by the detection of the current write
    bool replyOverdue_ = false;  // the last reply timed out: the board may still send it
};
