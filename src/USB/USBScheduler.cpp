#include "USB/USBScheduler.h"

#include <algorithm>

#include "USB/drivers/USBARMDriver.h"
#include "USB/drivers/USBDSPEDriver.h"
#include "USB/drivers/USBDSPICDriver.h"
#include "USB/drivers/USBHID.h"
#include "USB/drivers/USBKX210v9Bootloader.h"
#include "USB/drivers/USBKX210v9Driver.h"
#include "USB/drivers/USBKX330Driver.h"
#include "USB/drivers/USBPICDriver.h"
#include "USB/drivers/USBPPPDriver.h"
#include "USB/drivers/USBPVDriver.h"
#include "USB/drivers/USBProtoDriver.h"
#include "USB/drivers/USBTB5201Driver.h"
#include "USB/drivers/USBTB5202Driver.h"
#include "USB/drivers/USBTB5203Driver.h"
#include "USB/drivers/USBTB5204Driver.h"
#include "USB/drivers/USBTB5205Driver.h"
#include "USB/drivers/USBTB5206Driver.h"
#include "USB/drivers/USBTilecoreDriver.h"
#include "USB/drivers/USBVOLCP16Driver.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/HardwareId.h"

namespace {

// A class never drives more boards than a USB bus can carry; the bound keeps a driver whose
// FindDevice ignores its index from stalling the scan.
constexpr int kMaxBoardsPerClass = 127;

template <class Driver>
std::unique_ptr<USBDevice> Prototype()
{
    return std::make_unique<Driver>();
}

bool Listed(const std::vector<std::shared_ptr<USBDevice>>& list, const std::string& devicePath)
{
    for (const auto& device : list) {
        if (device->Info().devicePath == devicePath) {
            return true;
        }
    }
    return false;
}

}  // namespace

const USBScheduler::ProbeTable& USBScheduler::StandardProbeOrder()
{
    // Probe order: USBTB5201Driver, USBTB5202Driver, USBTB5203Driver, USBTB5204Driver,
    // USBTB5205Driver, USBTB5206Driver, USBKX210v9Driver, USBTilecoreDriver, USBARMDriver,
    // USBPICDriver, USBDSPICDriver, USBPPPDriver, USBKX330Driver, USBPVDriver, USBVOLCP16Driver,
    // USBHID, USBProtoDriver, USBDSPEDriver, USBKX210v9Bootloader.
    // A driver joins with one line at its place: &Prototype<USBPICDriver>,
    static const ProbeTable table = {
        &Prototype<USBTB5201Driver>,
        &Prototype<USBTB5202Driver>,
        &Prototype<USBTB5203Driver>,
        &Prototype<USBTB5204Driver>,
        &Prototype<USBTB5205Driver>,
        &Prototype<USBTB5206Driver>,
        &Prototype<USBKX210v9Driver>,
        &Prototype<USBTilecoreDriver>,
        &Prototype<USBARMDriver>,
        &Prototype<USBPICDriver>,
        &Prototype<USBDSPICDriver>,
        &Prototype<USBPPPDriver>,
        &Prototype<USBKX330Driver>,
        &Prototype<USBPVDriver>,
        &Prototype<USBVOLCP16Driver>,
        &Prototype<USBHID>,
        &Prototype<USBProtoDriver>,
        &Prototype<USBDSPEDriver>,
        &Prototype<USBKX210v9Bootloader>,
    };
    return table;
}

USBScheduler::USBScheduler(ProbeTable probeOrder) : probeOrder_(std::move(probeOrder)) {}

USBScheduler::~USBScheduler()
{
    ClearDevices();
}

void USBScheduler::ClearDevices()
{
    while (!devices_.empty()) {
        devices_.pop_back();
    }
}

void USBScheduler::ProbeClass(const USBDevice& prototype,
                              std::vector<std::shared_ptr<USBDevice>>& list, bool hold,
                              DeviceKindCounts* counts, const std::string& port)
{
    // The search index counts per class, so that a board of one class is never hidden by the
    // boards that an earlier class found.
    for (int index = 0; index < kMaxBoardsPerClass; ++index) {
        std::unique_ptr<USBDevice> instance = prototype.CreateInstance();
        if (!instance->FindDevice(index)) {
            return;
        }
        if (Listed(list, instance->Info().devicePath) ||
            (!port.empty() && !instance->Info().AtPort(port)) ||
            !EqualsIgnoringCase(HardwareIdField(instance->Info().hardwareId, 8), "12BF")) {
            continue;
        }
        std::shared_ptr<USBDevice> device = std::move(instance);
        list.push_back(device);
        // The kind first, so that a failure report raised by the hold names the board.
        device->Info().kind = device->GetBoardType();
        if (hold) {
            Hold(*device);
        }
        const int kind = device->Info().kind;
        if (counts && kind >= 0 && kind < kDeviceKindCount) {
            ++(*counts)[static_cast<std::size_t>(kind)];
        }
    }
}

void USBScheduler::Hold(USBDevice& device)
{
    const int lastFailure = LastFailureCode;
    try {
        device.HoldInProgramming();
    } catch (const CorvaneException& failure) {
        // A board this user may not open stays listed (its operations fail with 17 and say
        // why); it must not hide the boards of the classes probed after it.
        if (failure.code != 17) {
            throw;
        }
        LastFailureCode = lastFailure;
    }
}

void USBScheduler::Enumerate(bool force, DeviceKindCounts* counts)
{
    if (enumerated_ && !force) {
        return;
    }
    enumerated_ = true;
    ClearDevices();
    for (const PrototypeFactory makePrototype : probeOrder_) {
        const std::unique_ptr<USBDevice> prototype = makePrototype();
        ProbeClass(*prototype, devices_, true, counts, choice_.port);
    }
    if (choice_.preferred) {
        std::stable_partition(devices_.begin(), devices_.end(), [this](const auto& device) {
            return choice_.preferred(device->Info().kind);
        });
    }
    if (devices_.empty()) {
        currentDevice_.kind = kNoDeviceKind;
    } else {
        currentDevice_ = devices_.front()->Info();
    }
}

std::vector<std::shared_ptr<USBDevice>> USBScheduler::Survey() const
{
    std::vector<std::shared_ptr<USBDevice>> found;
    for (const PrototypeFactory makePrototype : probeOrder_) {
        const std::unique_ptr<USBDevice> prototype = makePrototype();
        ProbeClass(*prototype, found, false, nullptr);
    }
    return found;
}

USBDevice& USBScheduler::RequireFirst(const char* operation)
{
    Enumerate(false);
    if (devices_.empty()) {
        CORVANE_FAIL(1, operation);
    }
    return *devices_.front();
}

int USBScheduler::WriteToDevice(UserProgram* program, int blockSize, DeviceHost* host)
{
    USBDevice& device = RequireFirst("USBScheduler::WriteToDevice");
    int chipId = 0;
    int family = 0;
    device.CheckChipID(&chipId, &family);
    return device.WriteChip(program, blockSize, host);
}

int USBScheduler::ReturnProgFromDevice(std::uint8_t* buffer, int length, int startAddress,
                                       DeviceHost* host, int area)
{
    return RequireFirst("USBScheduler::ReturnProgFromDevice")
        .ReadChip(length, startAddress, buffer, host, area);
}

void USBScheduler::EraseDevice(int, int blockSize, DeviceHost* host)
{
    RequireFirst("USBScheduler::EraseDevice").EraseChip(0, blockSize, host);
}

USBScheduler& USBScheduler::CopyFrom(const USBScheduler& other)
{
    if (this != &other) {
        currentDevice_ = other.currentDevice_;
        enumerated_ = other.enumerated_;
        devices_ = other.devices_;
        choice_ = other.choice_;
    }
    return *this;
}
