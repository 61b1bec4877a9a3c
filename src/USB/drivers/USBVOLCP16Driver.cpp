/*
 * Binds the shared block bootloader driver to one product id and kind number.
 */
#include "USB/drivers/USBVOLCP16Driver.h"

USBVOLCP16Driver::USBVOLCP16Driver() : BlockBootloaderDriver("USBVOLCP16Driver", kProductId, kKind)
{
}

std::unique_ptr<USBDevice> USBVOLCP16Driver::CreateInstance() const
{
    return std::make_unique<USBVOLCP16Driver>();
}
