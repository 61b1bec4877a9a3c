#pragma once

#include "USB/drivers/BlockBootloaderDriver.h"

// The 16-bit VOLC controller's HID block bootloader (kind 15, "VOLC (P16)", product id 0x0121).
class USBVOLCP16Driver : public BlockBootloaderDriver {
public:
    static constexpr std::uint16_t kProductId = 0x0121;
    static constexpr int kKind = 15;

    USBVOLCP16Driver();
    std::unique_ptr<USBDevice> CreateInstance() const override;
};
