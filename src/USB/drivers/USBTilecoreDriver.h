#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "USB/drivers/USBKX330Driver.h"

class QnSerialPort;

// The Tilecores block system behind a USB serial adapter (kind 24). Its controller takes a
// short text protocol at 9600 baud: ":X;\n" init, ":Z;\n" erase, ":V" + 64 data bytes + ";\n",
// ":U" + a 4-byte address (most significant byte first) + ";\n" to program the 2048-byte row
// collected from 32 data commands, ":Y;\n" deinit; each is acknowledged with ':', the letter,
// a status (0x01 done, 0x00 refused), ';', '\n'. The controller cannot send its flash back, so
// its acknowledgements are all a write or an erase can go by: one that is missing, malformed
// or refusing fails the operation (6, or 40 when the port has gone), naming the command and
// the row, and is logged. Timing, byte order and reply handling come from the profile section
// "Debug" (read at every write); the port opened on the first write, erase or debug command
// stays open for the driver's life.
class USBTilecoreDriver : public USBKX330Driver {
public:
    // Commands of SendDebugCommand.
    enum DebugCommand { DebugInit = 1, DebugErase, DebugData, DebugAddress, DebugDeinit };

    USBTilecoreDriver();
    ~USBTilecoreDriver() override;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    bool FindDevice(int index) override;
    // Writes the blocks in program flash (0x1D000000-0x1D1FFFFF) and, with the configuration
    // switch, boot flash (0x1FC00000-0x1FC73FFF), one row per 2048 bytes.
    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override;
    void EraseChip(int unused, int blockSize, DeviceHost* host) override;
    // Area 1 asks the calling window to show the debugging dialog for this driver; any other
    // area is failure 16: the controller cannot send its flash back.
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;
    // The controller cannot read its flash back: failure 16, as for every such board.
    void VerifyChip(UserProgram* program, DeviceHost* host) override;
    void HoldInProgramming() override;
    int Execute(int quiet) override;
    int ReportBoardVersion(std::string* text) override;
    void CheckChipID(int* chipId, int* family) override;

    // One command sent by hand (1 init, 2 erase, 3 the "Data" setting's first 64 bytes, 4 the
    // "Address" setting, 5 deinit); its acknowledgement is always logged. Any other number
    // does nothing. True when the acknowledgement was good.
    bool SendDebugCommand(int command, DeviceHost* host);
    // Opens the port: "PortOverride" when set, else the adapter's port.
    void OpenPort();

    const std::string& ProductIdText() const { return productIdText_; }

private:
    struct Timing {
        bool reversed = false;  // "Endinness": send each 4-byte group reversed
        int returnDelayMs = 0;
        int transmitDelayMs = 0;
        int returnWaitMs = 10;
        bool ignoreReturn = false;
    };

    void ReadTiming();
    // The port has gone (40) or the acknowledgement of `what` was not good (6): `result` is
    // the logged text of what came back.
    [[noreturn]] void FailUnconfirmed(const char* function, const std::string& what,
                                      const std::string& result);
    // Opens the port when needed and checks that it still works; failure 40 otherwise.
    void EnsurePortWorks(const char* function);
    // Sends the pieces of one command; a failed write clears the port's error state.
    void SendCommand(char letter, const std::uint8_t* payload, int length);
    // Reads the acknowledgement of a command of `sent` bytes and logs it as described above;
    // empty when it was good, else the logged result text. It waits the line time of the
    // command and of the acknowledgement, then up to 20 times "ReturnWait" more.
    std::string ReadAck(char letter, int sent, DeviceHost* host, const char* label,
                        bool alwaysLog);
    // Sends a command without payload, waits 1 ms and reads its acknowledgement.
    std::string Simple(char letter, DeviceHost* host, const char* label, bool alwaysLog);
    // The same, failing from `function` when the acknowledgement is not good.
    void Confirmed(char letter, DeviceHost* host, const char* label, const char* function,
                   const std::string& what);
    void Sleep(int milliseconds);

    std::unique_ptr<QnSerialPort> port_;
    std::string vendorIdText_ = "12BF";
    std::string productIdText_;
    Timing timing_;
};
