/*
 * Gives the shared block bootloader code its product id and kind; new instances come out with the
 * defaults.
 */
#include "USB/drivers/USBDSPEDriver.h"

USBDSPEDriver::USBDSPEDriver() : USBDSPEDriver(kProductId, kKind) {}

USBDSPEDriver::USBDSPEDriver(std::uint16_t productId, int kind)
    : BlockBootloaderDriver("USBDSPEDriver", productId, kind)
{
}

std::unique_ptr<USBDevice> USBDSPEDriver::CreateInstance() const
{
    return std::make_unique<USBDSPEDriver>();
}
