#pragma once

#include <cstdint>
#include <string>

#include "USB/drivers/USBDSPICDriver.h"
#include "USB/framework/InterfaceClass.h"
#include "USB/transport/WinUsbConnection.h"

// The KX330 dsPIC programmer board (kind 16) and, through the classes derived from it, the
// TB5202, TB5203, TB5204 and TB5206 boards: the dsPIC bootloader protocol over the WinUSB
// transport, with the eight-byte configuration form. The transport raises nothing; a reply
// that does not come reads as length 0 and the echo checks fail with 35.
class USBKX330Driver : public USBDSPICDriver {
public:
    USBKX330Driver();
    ~USBKX330Driver() override;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    int GetBoardType() override;
    std::string GetDeviceIDString() override;
    bool FindDevice(int index) override;
    bool Open() override;
    bool IsOpen() override;
    void Close() override;

    void ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs) override;
    void SendPacket(const std::uint8_t* packet, int length, int timeoutMs) override;
    // Writes the low bytes of the configuration registers held in the block's slots 2 to 9
    // and reads them back; a difference in those eight bytes is a warning.
    void WriteCONFIG(const ProgramBlock& block, const ParseCsvFile& chip) override;
    // Reads the eight registers into slots 2 to 9 of `buffer` (byte, 0xFF, 0, 0), never past
    // `length` bytes; bytes 0 to 7 stay as they are.
    void ReadCONFIG(int length, int start, std::uint8_t* buffer, const ParseCsvFile& chip) override;

protected:
    // How a board of the family is recognised.
    struct Identity {
        int kind;
        std::uint16_t productId;
        const char* idString;  // GetDeviceIDString, also what Open looks for
        InterfaceClass interfaceClass;
        int chipId;  // set by FindDevice; -1 leaves it unset
    };
    explicit USBKX330Driver(const Identity& identity);

private:
    // Sends the eight-byte read request; the reply's eight register bytes.
    void ReadConfigForm(std::uint8_t* reply, const char* function);

    Identity identity_;
    WinUsbConnection connection_;
};
