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
// at 9600 baud 8N1 with DTR on: bytes sent on a line set otherwise (or never set) are refused.
// The line takes its time both ways, ten bits a byte at the set baud rate: a command reaches the
// controller once its last byte has crossed, and the answer is readable once its last byte has
// come back.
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
    // When each direction of the line has carried what it was given, in microseconds of the
    // bus clock.
    std::int64_t toBoardFreeUs_ = 0;
    std::int64_t toHostFreeUs_ = 0;
    // The bytes being fed to the firmware, named by a refusal.
    std::span<const std::uint8_t> feeding_;
    TilecoresFirmware firmware_;
};
