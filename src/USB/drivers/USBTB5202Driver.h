#pragma once

#include "USB/drivers/USBKX330Driver.h"

// The TB5202 board (kind 22): the KX330 protocol under its own product id and interface class.
class USBTB5202Driver : public USBKX330Driver {
public:
    USBTB5202Driver();
    std::unique_ptr<USBDevice> CreateInstance() const override;
};
