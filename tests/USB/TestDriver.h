/*
 * Stands in for a real driver in scheduler tests. FindDevice picks a board of one product id from
 * the current bus and copies its identity into Info(); the write, read, erase, hold and chip check
 * calls then log themselves under that device path instead of touching a chip. FindDevice has to
 * succeed first, or the log entries carry no path to tell the boards apart.
 */
#pragma once

#include <string>
#include <vector>

#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/USBDevice.h"

// A driver for the simulated test board: it finds pipe test boards of one product id and keeps
// a log of the calls it got, so tests can see what the scheduler did with it.
template <std::uint16_t ProductId, int Kind>
class TestDriver : public USBDevice {
public:
    // Static, so the instances of one ProductId and Kind pair share it and it outlives them; a
    // test has to clear it. Another pair is another class with its own log.
    static inline std::vector<std::string> calls;

    std::unique_ptr<USBDevice> CreateInstance() const override
    {
        return std::make_unique<TestDriver>();
    }
    void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) override
    {
        *hasEeprom = *hasConfig = false;
    }
    bool Open() override { return false; }
    bool IsOpen() override { return false; }
    void Close() override {}
    int WriteChip(UserProgram*, int blockSize, DeviceHost*) override
    {
        Log("WriteChip " + std::to_string(blockSize));
        return 1;
    }
    bool FindDevice(int index) override
    {
        // Only boards with the wanted product id advance the count: with t40, t28a and t28b on the
        // bus, index 1 for 0x00C0 gives t28b and index 2 gives false.
        int seen = 0;
        for (const DeviceInfo& device :
             CurrentDeviceBus().EnumerateInterfaces(InterfaceClass::MchpPipe)) {
            if (HardwareIdProduct(device.hardwareId) != ProductId) {
                continue;
            }
            if (seen++ == index) {
                Info().devicePath = device.devicePath;
                Info().description = device.description;
                Info().hardwareId = device.hardwareId;
                Info().chipId = 4640;
                return true;
            }
        }
        return false;
    }
    void HoldInProgramming() override { Log("HoldInProgramming"); }
    int ReportBoardVersion(std::string*) override { return 0; }
    int Execute(int) override { return 0; }
    int ReadChip(int length, int start, std::uint8_t*, DeviceHost*, int area) override
    {
        Log("ReadChip " + std::to_string(length) + " " + std::to_string(start) + " " +
            std::to_string(area));
        return 1;
    }
    void EraseChip(int unused, int blockSize, DeviceHost*) override
    {
        Log("EraseChip " + std::to_string(unused) + " " + std::to_string(blockSize));
    }
    void CheckChipID(int* chipId, int* family) override
    {
        Log("CheckChipID");
        *chipId = 4640;
        *family = 18;
    }
    int LoadChipData(ParseCsvFile*, const std::string&, const std::string&) override { return 0; }
    void AdjustReadArea(int, int*, int*) override {}
    // A negative Kind leaves the answer to the base class.
    int GetBoardType() override { return Kind < 0 ? USBDevice::GetBoardType() : Kind; }

private:
    void Log(const std::string& call) { calls.push_back(Info().devicePath + " " + call); }
};
