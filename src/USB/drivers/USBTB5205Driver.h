#pragma once

#include "USB/drivers/USBKX210v9Driver.h"

// The TB5205 board (kind 19): the KX210 v9 protocol under its own product id and interface
// class; the board also answers the chip identifier query.
class USBTB5205Driver : public USBKX210v9Driver {
public:
    USBTB5205Driver();
    std::unique_ptr<USBDevice> CreateInstance() const override;
};
