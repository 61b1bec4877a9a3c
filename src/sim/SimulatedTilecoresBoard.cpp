#include "sim/SimulatedTilecoresBoard.h"

#include <stdexcept>

#include "sim/SimBoardOptions.h"

namespace {

// About a byte a millisecond at 9600 baud: the five bytes of an answer.
constexpr int kAnswerLatencyMs = 5;

}  // namespace

SimulatedTilecoresBoard::SimulatedTilecoresBoard(SimBoardOptions& options)
    : SimulatedBoard(options)
{
    const auto pid = options.TakeNumber("pid").value_or(0x002D);
    if (pid < 0 || pid > 0xFFFF) {
        throw std::invalid_argument("--simulate: pid in \"" + options.Text() + "\" must be 0..0xFFFF");
    }
    SetInterface(InterfaceClass::ComPort, static_cast<std::uint16_t>(pid), "Quennel TileCores");
    AddMemory(firmware_.ProgramFlash());
    AddMemory(firmware_.BootFlash());
}

void SimulatedTilecoresBoard::OnReceive(const std::string& channel,
                                        const std::vector<std::uint8_t>& data)
{
    if (channel != "serial") {
        return;
    }
    auto answer = firmware_.Feed(data);
    if (!answer.empty()) {
        Reply("serial", std::move(answer), kAnswerLatencyMs);
    }
}
