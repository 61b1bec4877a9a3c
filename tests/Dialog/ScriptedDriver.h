/*
 * Plays the part of a board driver in the dialog tests. A test sets results and failure codes in
 * `script`; the driver's methods read them and note in `script.calls` what they were asked to do.
 * The bus still decides which boards exist: FindDevice looks one up there and sets the kind that
 * GetBoardType then gives. As the results live outside the driver, a test can read them after the
 * driver is gone.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/USBDevice.h"
#include "USB/framework/WarningList.h"
#include "UserProgram.h"
#include "scripts/ParseCsvFile.h"

// What the scripted driver does and what it saw. One per test (reset in SetUp).
struct DriverScript {
    int chipId = 4640;  // 18F4455
    int family = 18;
    bool hasEeprom = true;
    bool hasConfig = true;
    // Failure codes of successive WriteChip calls; 0 or an empty list succeed.
    std::deque<int> writeFailures;
    std::vector<Warning> warnings;  // added by a successful write
    int eraseFailure = 0;
    int executeFailure = 0;
    int readFailure = 0;
    std::string version = "KX210 v9 firmware 1.2";
    // The chip record LoadChipData gives.
    std::uint32_t programStart = 0x800;
    std::uint32_t programSize = 0x100;
    std::uint32_t configStart = 0x300000;
    std::uint8_t configSize = 14;
    std::uint32_t eepromStart = 0xF00000;
    std::uint16_t eepromSize = 0x40;

    // What happened.
    std::vector<std::string> calls;
    std::map<std::uint32_t, std::uint8_t> written;  // the image of the last successful write
    std::string chipAtWrite;
    std::string tableAtWrite;
    int blockSizeAtWrite = 0;

    // The byte the chip holds at `address` of `area`.
    static std::uint8_t ChipByte(int area, std::uint32_t address)
    {
        // Area and address both enter the value, so bytes read from the wrong area or offset
        // differ from the expected ones. The cast keeps the low 8 bits: address 0x100 in area 1
        // gives 0x701, stored as 0x01.
        return static_cast<std::uint8_t>(address * 7 + area);
    }
};

// `inline` makes this one object for all source files that include the header, so a test and the
// drivers made elsewhere see the same script.
inline DriverScript script;

// A driver for simulated test boards (class pipe). Its kind is the product id minus 0x100 for
// ids 0x101..0x1FF (so "test,pid=0x105" is a kind-5 board), else the product id itself.
class ScriptedDriver : public USBDevice {
public:
    // Nothing is copied from this object: the new driver's kind stays -1 until its own FindDevice
    // succeeds.
    std::unique_ptr<USBDevice> CreateInstance() const override
    {
        return std::make_unique<ScriptedDriver>();
    }
    int GetBoardType() override { return kind_; }
    void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) override
    {
        *hasEeprom = script.hasEeprom;
        *hasConfig = script.hasConfig;
    }
    bool Open() override { return true; }
    bool IsOpen() override { return false; }
    void Close() override {}
    // `index` counts from 0 through the pipe devices now on the bus. When it is out of range,
    // Info() and the kind keep their former values.
    bool FindDevice(int index) override
    {
        const auto devices = CurrentDeviceBus().EnumerateInterfaces(InterfaceClass::MchpPipe);
        // The negative check has to come before the cast to size_t below, which would turn -1 into
        // a huge index.
        if (index < 0 || index >= static_cast<int>(devices.size())) {
            return false;
        }
        const DeviceInfo& device = devices[static_cast<std::size_t>(index)];
        Info().devicePath = device.devicePath;
        Info().description = device.description;
        Info().hardwareId = device.hardwareId;
        // A hardware id without a product gives 0, which is outside the range below and so becomes
        // kind 0.
        const int product = HardwareIdProduct(device.hardwareId).value_or(0);
        // Both bounds are exclusive: 0x105 becomes 5, while 0x100 and 0x200 stay 256 and 512.
        kind_ = product > 0x100 && product < 0x200 ? product - 0x100 : product;
        return true;
    }
    void HoldInProgramming() override { script.calls.push_back("HoldInProgramming"); }
    int ReportBoardVersion(std::string* text) override
    {
        *text = script.version;
        return 0;
    }
    int WriteChip(UserProgram* program, int blockSize, DeviceHost* host) override
    {
        // Noted before the failure check, so failed attempts are counted as well.
        script.calls.push_back("WriteChip " + std::to_string(blockSize));
        if (!script.writeFailures.empty()) {
            const int code = script.writeFailures.front();
            // Removed before the failure is raised, so that a retry takes the next entry: with
            // {27, 0} the first call fails with 27 and the second succeeds.
            script.writeFailures.pop_front();
            if (code != 0) {
                CORVANE_FAIL(code, "ScriptedDriver::WriteChip");
            }
        }
        // Reached only when the write succeeds; after a failed one these fields still describe the
        // last successful write.
        script.chipAtWrite = host->selectedChipName();
        script.tableAtWrite = host->chipTableName();
        script.blockSizeAtWrite = blockSize;
        script.written.clear();
        // Flattened to one entry per address, so a test need not know how the program was split
        // into blocks. A block of length 2 at 0x800 gives the keys 0x800 and 0x801; where blocks
        // overlap, the later one wins.
        for (const auto& block : program->Blocks()) {
            for (std::int32_t i = 0; i < block->length; ++i) {
                script.written[block->start + static_cast<std::uint32_t>(i)] = block->data()[i];
            }
        }
        host->Progress().SetRange(0, 4);
        host->Progress().Step();
        for (const Warning& warning : script.warnings) {
            AddWarning(warning.code, warning.text);
        }
        return 1;
    }
    int Execute(int quiet) override
    {
        script.calls.push_back("Execute " + std::to_string(quiet));
        if (script.executeFailure) {
            CORVANE_FAIL(script.executeFailure, "ScriptedDriver::Execute");
        }
        return 1;
    }
    int ReadChip(int length, int start, std::uint8_t* buffer, DeviceHost* host, int area) override
    {
        // The note has the area first, then start and length in decimal, unlike the parameter
        // order: 256 bytes at 0x800 in area 1 begin with `ReadChip 1 2048 256`.
        script.calls.push_back("ReadChip " + std::to_string(area) + " " + std::to_string(start) +
                               " " + std::to_string(length) + " " + host->selectedChipName());
        if (script.readFailure) {
            CORVANE_FAIL(script.readFailure, "ScriptedDriver::ReadChip");
        }
        // The buffer is filled from index 0, whatever `start` is, and must have room for `length`
        // bytes.
        for (int i = 0; i < length; ++i) {
            buffer[i] = DriverScript::ChipByte(area, static_cast<std::uint32_t>(start + i));
        }
        return 1;
    }
    void EraseChip(int, int blockSize, DeviceHost*) override
    {
        script.calls.push_back("EraseChip " + std::to_string(blockSize));
        if (script.eraseFailure) {
            CORVANE_FAIL(script.eraseFailure, "ScriptedDriver::EraseChip");
        }
    }
    void CheckChipID(int* chipId, int* family) override
    {
        script.calls.push_back("CheckChipID");
        *chipId = script.chipId;
        *family = script.family;
    }
    // The same record is given for any table and name; the names are only noted. Fields not set
    // here keep the caller's values.
    int LoadChipData(ParseCsvFile* chip, const std::string& table, const std::string& name) override
    {
        script.calls.push_back("LoadChipData " + table + " " + name);
        chip->programStart = script.programStart;
        chip->programSize = script.programSize;
        chip->configStart = script.configStart;
        chip->configSize = script.configSize;
        chip->eepromStart = script.eepromStart;
        chip->eepromSize = script.eepromSize;
        return 0;
    }
    // Leaves both values behind the pointers as they are, so the caller's read area stands.
    void AdjustReadArea(int, int*, int*) override {}

private:
    int kind_ = -1;
};
