/*
 * Supplies identity values to the KX330 driver; new instances get the same values through the
 * constructor.
 */
#include "USB/drivers/USBTB5204Driver.h"

USBTB5204Driver::USBTB5204Driver()
    : USBKX330Driver(Identity{23, 0x0029, "Vid_12bf&Pid_0029", InterfaceClass::WinUsbTB5204, 6241})
{
}

std::unique_ptr<USBDevice> USBTB5204Driver::CreateInstance() const
{
    return std::make_unique<USBTB5204Driver>();
}
