#include "USB/framework/DeviceHost.h"

#include "USB/framework/DeviceBus.h"

void DeviceHost::PumpWait(int milliseconds)
{
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}

void DeviceHost::ShowTilecoresDebug(USBTilecoreDriver&) {}
