#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "USB/framework/SerialDevice.h"
#include "sim/boards/TilecoresFirmware.h"
#include "sim/bus/SimulatedBoard.h"

// The Tilecores block system behind its USB serial adapter (product id 0x002D, a COM port on
// the simulated bus): the controller's text protocol on the byte stream "serial". Memories
// "program" (program flash from 0x1D000000, 2 MiB) and "boot" (boot flash from 0x1FC00000).
// Key: pid=N (the adapter's product id, for a configured "TilecorePid"). The controller listens
// at 9600 baud 8N1: bytes sent on a line set otherwise (or never set) are refused.
class SimulatedTilecoresBoard : public SimulatedBoard {
public:
    explicit SimulatedTilecoresBoard(SimBoardOptions& options);

    TilecoresFirmware& Firmware() { return firmware_; }
    void OnLineSettings(const SerialSettings& settings) override { line_ = settings; }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    // Why bytes on the current line cannot reach the controller; empty when they can.
    std::string LineFault() const;

    std::optional<SerialSettings> line_;
    // The bytes being fed to the firmware, named by a refusal.
    std::span<const std::uint8_t> feeding_;
    TilecoresFirmware firmware_;
};
