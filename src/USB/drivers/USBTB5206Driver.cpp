/*
 * Feeds one board's identity into the KX330 driver; CreateInstance passes ownership to its caller.
 */
#include "USB/drivers/USBTB5206Driver.h"

USBTB5206Driver::USBTB5206Driver()
    : USBKX330Driver(Identity{21, 0x0028, "Vid_12bf&Pid_0028", InterfaceClass::WinUsbTB5206, 6241})
{
}

std::unique_ptr<USBDevice> USBTB5206Driver::CreateInstance() const
{
    return std::make_unique<USBTB5206Driver>();
}
