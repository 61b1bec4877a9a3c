/*
 * Connects a firmware model to the simulated bus as a serial adapter. OnReceive feeds serial data
 * to the model and sends back any answer, while two callbacks carry the model's refusals and
 * memory changes to the board base class.
 */
#include "sim/SimulatedTilecoresBoard.h"

#include <stdexcept>

#include "sim/SimBoardOptions.h"

namespace {

// About a byte a millisecond at 9600 baud: the five bytes of an answer.
constexpr int kAnswerLatencyMs = 5;
constexpr const char* kChannel = "serial";

}  // namespace

SimulatedTilecoresBoard::SimulatedTilecoresBoard(SimBoardOptions& options)
    : SimulatedBoard(options),
      firmware_([this](const std::string& reason) { Refuse(kChannel, feeding_, reason); },
                [this](const SimulatedMemory& memory) { MemoryChanged(memory); })
{
    const auto pid = options.TakeNumber("pid").value_or(0x002D);
    // The range is checked before the cast below, which would otherwise cut a larger number to 16
    // bits without notice.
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
    if (channel != kChannel) {
        Refuse(channel, data, "data on " + channel + ", the adapter is a serial line");
        return;
    }
    // The refusal callback reports feeding_ as the offending data, so it must be set before Feed
    // runs; it is emptied afterwards.
    feeding_ = data;
    auto answer = firmware_.Feed(data);
    feeding_ = {};
    if (!answer.empty()) {
        Reply(kChannel, std::move(answer), kAnswerLatencyMs);
    }
}
