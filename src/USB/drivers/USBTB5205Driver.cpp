/*
 * Gives the KX210 v9 driver a product id list with one entry, plus matching interface data.
 */
#include "USB/drivers/USBTB5205Driver.h"

USBTB5205Driver::USBTB5205Driver()
    : USBKX210v9Driver(
          Identity{19, {0x0027}, "Vid_12bf&Pid_0027", InterfaceClass::WinUsbTB5205})
{
}

std::unique_ptr<USBDevice> USBTB5205Driver::CreateInstance() const
{
    return std::make_unique<USBTB5205Driver>();
}
