#pragma once

#include <string_view>

#include "USB/drivers/USBDSPEDriver.h"

// The KX210 v9 multiprogrammer's own bootloader (kind 17, "KX210v9 (BL)", product id 0x00E3).
// It takes only firmware made for it: the block holding 0xFF00 must begin with the signature
// text, and that block is not sent.
class USBKX210v9Bootloader : public USBDSPEDriver {
public:
    static constexpr std::uint16_t kProductId = 0x00E3;
    static constexpr int kKind = 17;
    static constexpr std::uint32_t kSignatureAddress = 0xFF00;
    static constexpr std::string_view kSignature = "Quennel KX210v9";
    static constexpr const char* kWrongFileText = "File is not for the KX210v9";
    // Raised after the message box, so that no caller takes a refused file for a written one.
    static constexpr int kWrongFileFailure = 34;

    USBKX210v9Bootloader();
    std::unique_ptr<USBDevice> CreateInstance() const override;

protected:
    const ProgramBlock* CheckImage(UserProgram& program, DeviceHost* host) override;
};
