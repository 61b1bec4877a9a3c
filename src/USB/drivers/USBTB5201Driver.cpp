/*
 * Hands this board's identity to USBKX210v9Driver and makes fresh instances for callers to own.
 */
#include "USB/drivers/USBTB5201Driver.h"

USBTB5201Driver::USBTB5201Driver()
    : USBKX210v9Driver(
          Identity{18, {0x0023}, "Vid_12bf&Pid_0023", InterfaceClass::WinUsbTB5201})
{
}

std::unique_ptr<USBDevice> USBTB5201Driver::CreateInstance() const
{
    return std::make_unique<USBTB5201Driver>();
}
