/*
 * Supplies the default host behaviour: waits go to the current bus's clock, and a stop request,
 * process-wide unless Cancel is overridden, becomes a failure raised in the driver's own call.
 */
#include "USB/framework/DeviceHost.h"

#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"

void DeviceHost::PumpWait(int milliseconds)
{
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}

void DeviceHost::ShowTilecoresDebug(USBTilecoreDriver&) {}

OperationCancel& DeviceHost::Cancel()
{
    return OperationCancel::Process();
}

void DeviceHost::CancelPoint()
{
    if (Cancel().Requested()) {
        CORVANE_FAIL_DETAIL(kCancelledFailure, "DeviceHost::CancelPoint",
                            "stopped at a safe point of the protocol");
    }
}
