/*
 * Echoes what it receives, apart from three small commands that write its memory, read it or make
 * it reset. The constructor takes the interface class, ids and description from the options and
 * throws on a bad class or id. OnReceive handles the reset itself, lets Answer work out the reply
 * to anything else, and wraps that reply to suit the channel the message came on.
 */
#include "sim/boards/SimulatedTestBoard.h"

#include <stdexcept>

#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/SimUsbPipeDevice.h"

namespace {

InterfaceClass ParseClass(const std::string& text, const SimBoardOptions& options)
{
    if (text == "pipe") return InterfaceClass::MchpPipe;
    if (text == "arm") return InterfaceClass::ArmPipe;
    if (text == "winusb") return InterfaceClass::WinUsbKX330;
    if (text == "kx210v9") return InterfaceClass::WinUsbKX210v9;
    if (text == "hid") return InterfaceClass::Hid;
    if (text == "com") return InterfaceClass::ComPort;
    throw std::invalid_argument("--simulate: class=" + text + " in \"" + options.Text() +
                                "\" is not pipe, arm, winusb, kx210v9, hid or com");
}

std::uint16_t TakeId(SimBoardOptions& options, const std::string& key, std::uint16_t fallback)
{
    const auto value = options.TakeNumber(key);
    // Checked before the cast below, which would turn 0x10000 into 0.
    if (value && (*value < 0 || *value > 0xFFFF)) {
        throw std::invalid_argument("--simulate: " + key + " in \"" + options.Text() +
                                    "\" must be 0..0xFFFF");
    }
    return value ? static_cast<std::uint16_t>(*value) : fallback;
}

}  // namespace

SimulatedTestBoard::SimulatedTestBoard(SimBoardOptions& options) : SimulatedBoard(options)
{
    const InterfaceClass cls = ParseClass(options.Take("class").value_or("pipe"), options);
    const std::uint16_t productId = TakeId(options, "pid", 0x0FFF);
    const std::uint16_t vendorId = TakeId(options, "vid", kQuennelVendorId);
    SetInterface(cls, productId, options.Take("description").value_or("Corvane test board"),
                 vendorId);
    AddMemory(memory_);
}

std::vector<std::uint8_t> SimulatedTestBoard::Answer(const std::vector<std::uint8_t>& message)
{
    auto& bytes = memory_.Bytes();
    // A 'W' with an address and no data still answers 'K'; a lone 'W' falls through to the echo.
    if (message.size() >= 2 && message[0] == 'W') {
        for (std::size_t i = 2; i < message.size(); ++i) {
            // Addresses wrap at the end of the 256 bytes: two bytes written at 0xFF land at 0xFF
            // and 0x00.
            bytes[(message[1] + i - 2) % bytes.size()] = message[i];
        }
        MemoryChanged(memory_);
        return {'K'};
    }
    if (message.size() >= 3 && message[0] == 'R') {
        std::vector<std::uint8_t> answer;
        for (std::size_t i = 0; i < message[2]; ++i) {
            answer.push_back(bytes[(message[1] + i) % bytes.size()]);
        }
        return answer;
    }
    return message;
}

void SimulatedTestBoard::OnReceive(const std::string& channel,
                                   const std::vector<std::uint8_t>& data)
{
    const std::size_t first = channel == "hid" ? 1 : 0;
    // Handled before Answer because a reset sends no reply. The delay is one byte, so at most 255
    // ms; a 'Z' without it is echoed.
    if (data.size() >= first + 2 && data[first] == 'Z') {
        ReEnumerate(data[first + 1]);
        return;
    }
    if (channel == "hid") {
        // Report id first; the answer goes back as a full report.
        const std::vector<std::uint8_t> message(data.begin() + (data.empty() ? 0 : 1), data.end());
        // The report has 65 bytes whatever the answer: shorter answers are padded with zeros and
        // longer ones are cut, so over HID an 'R' for 200 bytes returns the first 64.
        std::vector<std::uint8_t> report(65, 0);
        const auto answer = Answer(message);
        for (std::size_t i = 0; i < answer.size() && i < 64; ++i) {
            report[i + 1] = answer[i];
        }
        Reply("hid", std::move(report));
    } else if (channel == "serial") {
        Reply("serial", Answer(data));
    } else {
        Reply(SimUsbPipeDevice::Channel(InEndpoint()), Answer(data));
    }
}
