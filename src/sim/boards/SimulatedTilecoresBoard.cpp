/*
 * Puts a TilecoresFirmware behind a simulated serial line and adds the time the bytes need to
 * cross it. OnReceive turns away data that the line settings would keep from the controller, feeds
 * the rest to the firmware at once, and delays only the reply. The two directions keep separate
 * busy times, so bursts queue up in each.
 */
#include "sim/boards/SimulatedTilecoresBoard.h"

#include <algorithm>
#include <stdexcept>

#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/VirtualClock.h"

namespace {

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
    // Also guarantees that line_ is set, which the time calculation below relies on.
    if (const std::string fault = LineFault(); !fault.empty()) {
        Refuse(channel, data, fault);
        return;
    }
    // The bytes reach the controller once the line has carried them, after what it carries
    // already; its answer goes back over the other direction of the line the same way.
    const std::int64_t nowUs = Clock().NowMs() * 1000;
    // Bytes queue behind those still crossing: at 9600 baud a 68-byte command takes about 70.8 ms,
    // so a second one sent at the same moment arrives after about 141.7 ms.
    const std::int64_t arrivedUs =
        std::max(nowUs, toBoardFreeUs_) + line_->LineTimeUs(static_cast<std::int64_t>(data.size()));
    toBoardFreeUs_ = arrivedUs;
    // A refusal raised inside Feed reports these bytes. The span only borrows data, so it is
    // cleared before data can go away.
    feeding_ = data;
    auto answer = firmware_.Feed(data);
    feeding_ = {};
    if (!answer.empty()) {
        const std::int64_t answeredUs =
            std::max(arrivedUs, toHostFreeUs_) +
            line_->LineTimeUs(static_cast<std::int64_t>(answer.size()));
        toHostFreeUs_ = answeredUs;
        // Rounded up to whole milliseconds so that the answer is not readable early: with the
        // clock at 0, an answer due at 76041 us gets a delay of 77 ms.
        Reply(kChannel, std::move(answer), static_cast<int>((answeredUs + 999) / 1000 - nowUs / 1000));
    }
}

std::string SimulatedTilecoresBoard::LineFault() const
{
    static constexpr const char* kListens = "; the controller listens at 9600 baud 8N1";
    // Tested first, since the checks after it read through line_.
    if (!line_) {
        return std::string("bytes on a line that was never set up") + kListens;
    }
    if (!line_->dtr) {
        return "bytes with DTR off; the controller listens only while DTR is on";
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
