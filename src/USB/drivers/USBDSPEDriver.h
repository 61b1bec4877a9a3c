#pragma once

#include "USB/drivers/BlockBootloaderDriver.h"

// The TIKO 16DSP module's HID block bootloader (kind 13, "TIKO 16DSP", product id 0x00E1).
class USBDSPEDriver : public BlockBootloaderDriver {
public:
    static constexpr std::uint16_t kProductId = 0x00E1;
    static constexpr int kKind = 13;

    USBDSPEDriver();
    std::unique_ptr<USBDevice> CreateInstance() const override;

protected:
    // For the boards that run this bootloader under another product id.
    USBDSPEDriver(std::uint16_t productId, int kind);
};
