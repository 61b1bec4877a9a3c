/*
 * Strips framing and escapes one byte at a time, gathers payload and CRC in one buffer and checks
 * them when the end byte arrives. The flags carry the state between calls, so bytes must be fed in
 * arrival order.
 */
#include "USB/protocol/BlockFrameDecoder.h"

#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/Crc16Xmodem.h"

void BlockFrameDecoder::Reset()
{
    // The damage count is left alone, as each new start byte also comes through here.
    payload_.clear();
    inFrame_ = false;
    escaped_ = false;
    overflow_ = false;
}

bool BlockFrameDecoder::Feed(std::uint8_t byte)
{
    if (!escaped_ && byte == BlockFrame::kStart) {
        if (inFrame_) {
            ++damaged_;  // a frame that never ended
        }
        Reset();
        inFrame_ = true;
        return false;
    }
    if (!inFrame_) {
        return false;
    }
    if (!escaped_ && byte == BlockFrame::kEscape) {
        escaped_ = true;
        return false;
    }
    if (!escaped_ && byte == BlockFrame::kEnd) {
        return Finish();
    }
    // An escaped byte is data whatever its value: 0x10 0x04 stores 0x04 and the frame goes on.
    escaped_ = false;
    if (payload_.size() < kMaxFrame) {
        payload_.push_back(byte);
    } else {
        overflow_ = true;
    }
    return false;
}

bool BlockFrameDecoder::Finish()
{
    const bool overflow = overflow_;
    inFrame_ = false;
    escaped_ = false;
    overflow_ = false;
    if (overflow || payload_.size() < 3) {
        ++damaged_;
        payload_.clear();
        return false;
    }
    const std::size_t body = payload_.size() - 2;
    const std::uint16_t received =
        static_cast<std::uint16_t>(payload_[body] | (payload_[body + 1] << 8));
    // Cuts the CRC off first, so that the check and Payload() see the message alone.
    payload_.resize(body);
    if (Crc16Xmodem::Compute(payload_) != received) {
        ++damaged_;
        payload_.clear();
        return false;
    }
    return true;
}
