#pragma once

#include <array>
#include <cstdint>

#include "USB/drivers/HidBoardDriver.h"

// The ARM board's HID bootloader (kind 7, "ARM HID", product id 0x0112). A program is written
// page by page: load reports fill the board's page buffer, a closing report carries the page's
// last bytes and its address, and the board acknowledges every report (payload FF 00 00 00).
//
// A report's 64 payload bytes: command (32-bit little-endian), parameter (32-bit), 8 zero bytes,
// up to 48 data bytes. One payload buffer serves a whole write, so a closing report keeps, after
// its own data, the bytes of the load report before it, as the board expects.
//
// The connection stays open after HoldInProgramming and Execute (the board is told to stay in,
// or leave, its bootloader), is reused by the next write and is closed when the write ends or
// the driver is destroyed.
class USBHID : public HidBoardDriver {
public:
    static constexpr std::uint16_t kProductId = 0x0112;
    static constexpr int kKind = 7;

    enum Command : std::uint32_t {
        kLoad = 1,
        kClosePage = 3,
        kCloseHalfPage = 5,
        kHold = 0x76,
        kRun = 0x78,
    };
    static constexpr std::uint32_t kAcknowledge = 0xFF;
    static constexpr int kPageSize = 256;
    static constexpr int kLoadBytes = 48;
    static constexpr int kDataOffset = 16;
    static constexpr int kPagePauseMs = 50;
    static constexpr int kFinalPauseMs = 100;
    // Programs start above the bootloader, which protects its own 8 KiB from being written.
    static constexpr int kReadAreaStart = 8192;
    static constexpr std::uint32_t kBootloaderEnd = 0x2000;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    int GetBoardType() override;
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

    // Writes every block page by page (block size 256) or half page by half page (128).
    void BreakDownDataStructure(UserProgram* program, int blockSize, DeviceHost* host);
    // Sends one report of the 64 payload bytes; with `acknowledged`, waits for the board's
    // acknowledgement.
    void SendBytes(const std::uint8_t* payload, bool acknowledged);
    // Waits for one report from the board and copies its 64 payload bytes.
    void ReceiveCommand(std::uint8_t* destination);

private:
    using Payload = std::array<std::uint8_t, HidConnection::kPayloadSize>;

    void SendPage(Payload& payload, const std::uint8_t* page, std::uint32_t pageAddress,
                  int blockSize);
    void SendLoads(Payload& payload, const std::uint8_t* bytes, int count);
    void SendSimple(std::uint32_t command, bool acknowledged);
    static void SetHeader(Payload& payload, std::uint32_t command, std::uint32_t parameter);
};
