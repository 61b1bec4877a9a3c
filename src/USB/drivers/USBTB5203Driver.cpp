/*
 * Configures the KX330 driver by its identity alone, with -1 as the last identity value.
 */
#include "USB/drivers/USBTB5203Driver.h"

USBTB5203Driver::USBTB5203Driver()
    : USBKX330Driver(Identity{20, 0x0026, "Vid_12bf&Pid_0026", InterfaceClass::WinUsbTB5203, -1})
{
}

std::unique_ptr<USBDevice> USBTB5203Driver::CreateInstance() const
{
    return std::make_unique<USBTB5203Driver>();
}
