#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "USB/PicTestSupport.h"
#include "USB/RecordingHost.h"
#include "USB/USBScheduler.h"
#include "USB/framework/WarningList.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"
#include "sim/boards/SimulatedDspicBoard.h"

// A dsPIC bootloader board (DSPIC or the KX330 family) on the simulated bus with a wire trace,
// and a calling window that selects a chip of 16bConfigData.csv.
class DspicBoardFixture : public SimBusFixture {
protected:
    void Attach(const std::string& specs, const std::string& chip = "33EP256MU806")
    {
        Simulate(specs, {true, "", dir.File("wire.jsonl")});
        host.table = "16bConfigData.csv";
        host.chip = chip;
        WarningList.clear();
    }
    SimulatedDspicBoard& Board()
    {
        return dynamic_cast<SimulatedDspicBoard&>(*bus_->Boards().front());
    }
    // The packets the driver sent, as lower-case hex (WinUSB transfers with their zero fill).
    std::vector<std::string> Sent() { return WrittenOn(ReadWireLog(dir.File("wire.jsonl")), "ep01"); }
    std::vector<std::string> SentWith(std::uint8_t command)
    {
        char prefix[3];
        std::snprintf(prefix, sizeof prefix, "%02x", command);
        std::vector<std::string> found;
        for (const auto& packet : Sent()) {
            if (packet.starts_with(prefix)) {
                found.push_back(packet);
            }
        }
        return found;
    }
    // `count` program-memory bytes as a compiler leaves them: three data bytes and a zero
    // phantom byte per instruction.
    static std::vector<std::uint8_t> Instructions(std::size_t count, std::uint8_t seed)
    {
        auto bytes = Pattern(count, seed);
        for (std::size_t i = 3; i < count; i += 4) {
            bytes[i] = 0;
        }
        return bytes;
    }
    // Configuration slots (register byte, 0xFF, 0, 0) for byte-wide registers.
    static std::vector<std::uint8_t> ConfigSlots(const std::vector<std::uint8_t>& registers)
    {
        std::vector<std::uint8_t> slots;
        for (const std::uint8_t value : registers) {
            slots.insert(slots.end(), {value, 0xFF, 0x00, 0x00});
        }
        return slots;
    }
    // Reads one area as the main window does: adjusted by the driver, a buffer of exactly the
    // length asked.
    std::vector<std::uint8_t> ReadArea(USBScheduler& scheduler, int area, int start, int length)
    {
        scheduler.FirstDevice()->AdjustReadArea(area, &start, &length);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xFF);
        scheduler.ReturnProgFromDevice(buffer.data(), length, start, &host, area);
        return buffer;
    }

    TempDir dir;
    RecordingHost host;
};
