#include "sim/boards/SimulatedTilecoresBoard.h"

#include <stdexcept>

#include "sim/bus/SimBoardOptions.h"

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
    if (const std::string fault = LineFault(); !fault.empty()) {
        Refuse(channel, data, fault);
        return;
    }
    feeding_ = data;
    auto answer = firmware_.Feed(data);
    feeding_ = {};
    if (!answer.empty()) {
        Reply(kChannel, std::move(answer), kAnswerLatencyMs);
    }
}

std::string SimulatedTilecoresBoard::LineFault() const
{
    static constexpr const char* kListens = "; the controller listens at 9600 baud 8N1";
    if (!line_) {
        return std::string("bytes on a line that was never set up") + kListens;
    }
    if (line_->baudRate == 9600 && line_->dataBits == 8 &&
        line_->parity == SerialSettings::Parity::None && line_->stopBits == 1) {
        return {};
    }
    const char parity = line_->parity == SerialSettings::Parity::None  ? 'N'
                        : line_->parity == SerialSettings::Parity::Odd ? 'O'
                                                                        : 'E';
    return "bytes at " + std::to_string(line_->baudRate) + " baud " +
           std::to_string(line_->dataBits) + parity + std::to_string(line_->stopBits) + kListens;
}
