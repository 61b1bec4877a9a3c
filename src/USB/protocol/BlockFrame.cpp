/*
 * Wraps a payload and its checksum in a frame, escaping special bytes so that a bare start or end
 * byte is only ever a delimiter.
 */
#include "USB/protocol/BlockFrame.h"

#include "USB/protocol/Crc16Xmodem.h"

namespace {

void AppendEscaped(std::vector<std::uint8_t>& frame, std::uint8_t byte)
{
    if (BlockFrame::NeedsEscape(byte)) {
        frame.push_back(BlockFrame::kEscape);
    }
    frame.push_back(byte);
}

}  // namespace

std::vector<std::uint8_t> BlockFrame::Build(std::span<const std::uint8_t> payload)
{
    const std::uint16_t crc = Crc16Xmodem::Compute(payload);
    std::vector<std::uint8_t> frame;
    // The worst case: every payload byte and both CRC bytes doubled, plus the two delimiters.
    frame.reserve(2 * payload.size() + 6);
    frame.push_back(kStart);
    for (const std::uint8_t byte : payload) {
        AppendEscaped(frame, byte);
    }
    AppendEscaped(frame, static_cast<std::uint8_t>(crc & 0xFF));
    AppendEscaped(frame, static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(kEnd);
    return frame;
}
