/*
 * Prints one line for each board found, as tab-separated text or as a JSON object. List makes two
 * passes: first over the devices that the scheduler's survey returns for the given probe order,
 * then over the bus's interfaces that carry the known vendor id. The set of device paths links the
 * passes, so a board printed in the first is not printed again in the second.
 */
#include "BoardLister.h"

#include <ostream>
#include <set>

#include "JsonObject.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/HardwareId.h"

namespace {

constexpr InterfaceClass kAllClasses[] = {
    InterfaceClass::WinUsbTB5201,  InterfaceClass::WinUsbTB5202, InterfaceClass::WinUsbTB5203,
    InterfaceClass::WinUsbTB5204,  InterfaceClass::WinUsbTB5205, InterfaceClass::WinUsbTB5206,
    InterfaceClass::WinUsbKX210v9, InterfaceClass::ComPort,      InterfaceClass::ArmPipe,
    InterfaceClass::MchpPipe,      InterfaceClass::WinUsbKX330,  InterfaceClass::Hid,
};

void PrintLine(std::ostream& out, bool json, int kind, const std::string& name,
               const DeviceInfo& info)
{
    const std::string problem = CurrentDeviceBus().AccessProblem(info);
    if (json) {
        JsonObject line;
        // A negative kind marks a board that the survey did not return; it is written as null in
        // JSON and as `-` in text.
        if (kind >= 0) {
            line.Add("kind", kind);
        } else {
            line.AddRaw("kind", "null");
        }
        line.Add("name", name)
            .Add("description", info.description)
            .Add("path", info.devicePath)
            .Add("hardware_id", info.hardwareId);
        if (!problem.empty()) {
            line.Add("access", problem);
        }
        out << line.Text() << '\n';
        return;
    }
    out << (kind >= 0 ? std::to_string(kind) : std::string("-")) << '\t' << name << '\t'
        << info.description << '\t' << info.devicePath << '\t' << info.hardwareId;
    if (!problem.empty()) {
        out << '\t' << problem;
    }
    out << '\n';
}

}  // namespace

BoardLister::BoardLister(USBScheduler::ProbeTable probeOrder) : probeOrder_(std::move(probeOrder))
{
}

int BoardLister::List(std::ostream& out, bool json)
{
    const USBScheduler scheduler(probeOrder_);
    std::set<std::string> listed;
    int count = 0;
    for (const auto& device : scheduler.Survey()) {
        const DeviceInfo& info = device->Info();
        PrintLine(out, json, info.kind, DeviceKindName(info.kind), info);
        listed.insert(info.devicePath);
        ++count;
    }
    for (const InterfaceClass cls : kAllClasses) {
        for (const DeviceInfo& info : CurrentDeviceBus().EnumerateInterfaces(cls)) {
            // The vendor is tested first, so other makers' paths do not enter the set; insert also
            // drops a path that a second interface class reports again.
            if (HardwareIdVendor(info.hardwareId) == kQuennelVendorId &&
                listed.insert(info.devicePath).second) {
                PrintLine(out, json, -1, "Unknown board", info);
                ++count;
            }
        }
    }
    // With JSON the output stays empty, so a reader gets nothing but objects.
    if (count == 0 && !json) {
        out << "No board attached.\n";
    }
    return count;
}
