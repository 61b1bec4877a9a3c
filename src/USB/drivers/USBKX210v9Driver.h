#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "USB/drivers/USBPPPDriver.h"
#include "USB/framework/InterfaceClass.h"
#include "USB/transport/WinUsbConnection.h"

// Version 9 of the KX210 programmer board (kind 10, product id 0x0021 or 0x0052) and, through
// the classes derived from it, the TB5201 and TB5205 boards: the programmer board's packets over
// the WinUSB transport of the board's own interface class, with a switchable target supply.
class USBKX210v9Driver : public USBPPPDriver {
public:
    USBKX210v9Driver();
    ~USBKX210v9Driver() override;

    std::unique_ptr<USBDevice> CreateInstance() const override;
    int GetBoardType() override;
    std::string GetDeviceIDString() override;
    bool FindDevice(int index) override;
    // Opens the board FindDevice found, by its own product id (0x0052 boards included).
    bool Open() override;
    bool IsOpen() override;
    // Leaves the target supply as it is.
    void Close() override;

    void ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs) override;
    void SendPacket(const std::uint8_t* packet, int length, int timeoutMs) override;
    // 0x33 switches the target supply on (then 500 ms to settle), 0x31 off.
    void SetTargetPower(bool on) override;

protected:
    // How a board of the family is recognised.
    struct Identity {
        int kind;
        std::vector<std::uint16_t> productIds;
        const char* idString;  // GetDeviceIDString
        InterfaceClass interfaceClass;
    };
    explicit USBKX210v9Driver(Identity identity);

private:
    Identity identity_;
    WinUsbConnection connection_;
};
