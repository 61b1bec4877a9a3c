#pragma once

#include "USB/drivers/USBKX330Driver.h"

// The TB5204 board (kind 23): the KX330 protocol under its own product id and interface class;
// it takes all four bytes of each program-memory slot.
class USBTB5204Driver : public USBKX330Driver {
public:
    USBTB5204Driver();
    std::unique_ptr<USBDevice> CreateInstance() const override;
};
