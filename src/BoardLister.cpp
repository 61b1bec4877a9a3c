#include "BoardLister.h"

#include <ostream>
#include <set>

#include "USB/DeviceBus.h"
#include "USB/HardwareId.h"

namespace {

constexpr InterfaceClass kAllClasses[] = {
    InterfaceClass::WinUsbTB5201,  InterfaceClass::WinUsbTB5202, InterfaceClass::WinUsbTB5203,
    InterfaceClass::WinUsbTB5204,  InterfaceClass::WinUsbTB5205, InterfaceClass::WinUsbTB5206,
    InterfaceClass::WinUsbKX210v9, InterfaceClass::ComPort,      InterfaceClass::ArmPipe,
    InterfaceClass::MchpPipe,      InterfaceClass::WinUsbKX330,  InterfaceClass::Hid,
};

void PrintLine(std::ostream& out, const std::string& kind, const std::string& name,
               const DeviceInfo& info)
{
    out << kind << '\t' << name << '\t' << info.description << '\t' << info.devicePath << '\t'
        << info.hardwareId;
    if (const std::string problem = CurrentDeviceBus().AccessProblem(info); !problem.empty()) {
        out << '\t' << problem;
    }
    out << '\n';
}

}  // namespace

BoardLister::BoardLister(USBScheduler::ProbeTable probeOrder) : probeOrder_(std::move(probeOrder))
{
}

int BoardLister::List(std::ostream& out)
{
    const USBScheduler scheduler(probeOrder_);
    std::set<std::string> listed;
    int count = 0;
    for (const auto& device : scheduler.Survey()) {
        const DeviceInfo& info = device->Info();
        PrintLine(out, std::to_string(info.kind), DeviceKindName(info.kind), info);
        listed.insert(info.devicePath);
        ++count;
    }
    for (const InterfaceClass cls : kAllClasses) {
        for (const DeviceInfo& info : CurrentDeviceBus().EnumerateInterfaces(cls)) {
            if (HardwareIdVendor(info.hardwareId) == kQuennelVendorId &&
                listed.insert(info.devicePath).second) {
                PrintLine(out, "-", "Unknown board", info);
                ++count;
            }
        }
    }
    if (count == 0) {
        out << "No board attached.\n";
    }
    return count;
}
