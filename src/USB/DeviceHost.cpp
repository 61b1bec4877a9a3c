/*
 * Waits on the current bus's clock, so a virtual clock avoids real sleeping.
 */
#include "USB/DeviceHost.h"

#include "USB/DeviceBus.h"

void DeviceHost::PumpWait(int milliseconds)
{
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}

void DeviceHost::ShowTilecoresDebug(USBTilecoreDriver&) {}
