#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "USB/framework/DeviceInfo.h"
#include "USB/framework/ReadArea.h"

class DeviceHost;
class ParseCsvFile;
class UserProgram;

// Abstract base of every board driver. The scheduler keeps one prototype per driver class, asks
// it for fresh instances and keeps those whose FindDevice found a board. Calling order:
// CreateInstance -> FindDevice (true) -> HoldInProgramming -> any operations -> destructor.
// Each transfer operation opens its transport on entry and closes it before returning, unless the
// driver's protocol says otherwise. Failures are thrown as CorvaneException (CORVANE_FAIL).
//
// Adding a driver:
//  1. Derive from USBDevice (or the family base: HidBoardDriver for HID boards) in
//     src/USB/drivers/<Class>.h/.cpp.
//  2. Reach devices only through CurrentDeviceBus() and the shared helpers: HidBoardDriver's
//     connection (HidConnection) for HID boards, MPUSBOpen/MPUSBRead/MPUSBWrite/MPUSBClose
//     (PipeHandle) for pipe boards, WinUsbConnection for the WinUSB boards,
//     OpenSerial (held with KeepWithBus) for the COM board. Report progress on
//     host->Progress(). Sleep with CurrentDeviceBus().Clock().SleepMs, wait with host->PumpWait.
//  3. Add one line to the probe table in USBScheduler.cpp, at the class's place in probe order.
//  4. Add its board simulator in src/sim/boards (see SimulatedBoard.h) and test the driver
//     against it.
class USBDevice {
public:
    USBDevice() = default;
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    // Slots 0-21 of the driver interface, in order.
    virtual ~USBDevice();
    virtual std::unique_ptr<USBDevice> CreateInstance() const = 0;
    virtual int GetBoardType();
    virtual void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) = 0;
    virtual bool Open() = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    virtual std::string GetDeviceIDString();
    virtual int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) = 0;
    virtual bool FindDevice(int index) = 0;
    virtual void HoldInProgramming() = 0;
    virtual int ReportBoardVersion(std::string* text) = 0;
    virtual int Execute(int quiet) = 0;
    virtual int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                         int area) = 0;
    virtual void EraseChip(int unused, int blockSize, DeviceHost* host) = 0;
    virtual void CheckChipID(int* chipId, int* family) = 0;
    virtual int LoadChipData(ParseCsvFile* chip, const std::string& tableFile,
                             const std::string& chipName) = 0;
    virtual void AdjustReadArea(int area, int* start, int* length) = 0;
    // Reads back what WriteChip wrote from `program` and compares it: failure 20 naming the first
    // differing address. Drivers whose board cannot read its chip back fail with 16
    // (CapabilityOfKind tells which kinds can).
    virtual void VerifyChip(UserProgram* program, DeviceHost* host);
    virtual std::string GetBluetoothName();
    virtual void SetBluetoothName(const std::string& name);
    virtual std::string GetBluetoothKey();
    virtual void SetBluetoothKey(const std::string& key);

    DeviceInfo& Info() { return info_; }
    const DeviceInfo& Info() const { return info_; }

private:
    DeviceInfo info_;
};
