#pragma once

#include "USB/drivers/USBKX330Driver.h"

// The TB5206 board (kind 21): the KX330 protocol under its own product id and interface class;
// it takes all four bytes of each program-memory slot and, after a write, the AVR fuse packet.
class USBTB5206Driver : public USBKX330Driver {
public:
    USBTB5206Driver();
    std::unique_ptr<USBDevice> CreateInstance() const override;
};
