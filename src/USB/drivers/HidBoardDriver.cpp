/*
 * Ties a driver to one attached HID board: FindBoard picks it by index and takes over its record,
 * and Open later uses the path in that record, so a board has to be found before it can be opened.
 */
#include "USB/drivers/HidBoardDriver.h"

#include "USB/framework/InterfaceSearch.h"

HidBoardDriver::~HidBoardDriver()
{
    hid_.Close();
}

void HidBoardDriver::GetOptionalAreas(bool* hasEeprom, bool* hasConfig)
{
    *hasEeprom = false;
    *hasConfig = false;
}

bool HidBoardDriver::Open()
{
    return hid_.Open(Info().devicePath);
}

bool HidBoardDriver::IsOpen()
{
    return hid_.IsOpen();
}

void HidBoardDriver::Close()
{
    hid_.Close();
}

bool HidBoardDriver::FindBoard(int index, std::uint16_t productId)
{
    const auto found = FindHidDevices(kVendorId, productId);
    if (index < 0 || static_cast<std::size_t>(index) >= found.size()) {
        return false;
    }
    TakeDevice(found[static_cast<std::size_t>(index)]);
    return true;
}

void HidBoardDriver::TakeDevice(const DeviceInfo& device)
{
    TakeInterface(Info(), device);
}
