/*
 * Writes the simulated bus's traffic to a file as JSON lines. Record formats a transfer with Line,
 * which needs no open trace, and appends it under a mutex.
 */
#include "sim/WireTrace.h"

#include <stdexcept>

namespace {

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    // The loop variable is unsigned so that bytes from 0x80 up are not taken for negative values
    // below 0x20; they pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* digits = "0123456789abcdef";
            quoted += "\\u00";
            quoted += digits[c >> 4];
            quoted += digits[c & 15];
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

}  // namespace

WireTrace::WireTrace(const std::string& path) : stream_(path, std::ios::out | std::ios::trunc)
{
    if (!stream_) {
        throw std::runtime_error("--sim-trace: cannot write \"" + path + "\"");
    }
}

std::string WireTrace::Line(std::int64_t timeMs, const std::string& board, bool out,
                            const std::string& channel, std::span<const std::uint8_t> bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return "{\"t_ms\":" + std::to_string(timeMs) + ",\"board\":" + JsonString(board) +
           ",\"dir\":\"" + (out ? "out" : "in") + "\",\"channel\":" + JsonString(channel) +
           ",\"hex\":\"" + hex + "\"}";
}

void WireTrace::Record(std::int64_t timeMs, const std::string& board, bool out,
                       const std::string& channel, std::span<const std::uint8_t> bytes)
{
    // The lock covers both the write and the flush, so lines recorded from several threads do not
    // mix.
    std::lock_guard lock(mutex_);
    stream_ << Line(timeMs, board, out, channel, bytes) << '\n';
    // Flushing after each line keeps the trace readable up to the last transfer if the process
    // ends abruptly.
    stream_.flush();
}
