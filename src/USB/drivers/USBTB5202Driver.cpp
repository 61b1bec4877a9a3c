/*
 * Sets the KX330 driver up for one board through constructor arguments; CreateInstance returns an
 * owned copy-free instance.
 */
#include "USB/drivers/USBTB5202Driver.h"

USBTB5202Driver::USBTB5202Driver()
    : USBKX330Driver(Identity{22, 0x0024, "Vid_12bf&Pid_0024", InterfaceClass::WinUsbTB5202, 6241})
{
}

std::unique_ptr<USBDevice> USBTB5202Driver::CreateInstance() const
{
    return std::make_unique<USBTB5202Driver>();
}
