#pragma once

#include "USB/drivers/USBKX330Driver.h"

// The TB5203 board (kind 20): the KX330 protocol under its own product id and interface class.
class USBTB5203Driver : public USBKX330Driver {
public:
    USBTB5203Driver();
    std::unique_ptr<USBDevice> CreateInstance() const override;
};
