/*
 * Turns bus transfers into one-line JSON objects and appends them to a trace file. Record and
 * RecordError hand the text from the static Line and ErrorLine to Write; both formatters share
 * Start, which leaves the object open so that its caller can add fields and the closing brace.
 * Formatting uses nothing but the arguments, so only Write has to take the mutex.
 */
#include "sim/bus/WireTrace.h"

#include <stdexcept>

#include "Files/HexText.h"
#include "JsonObject.h"

WireTrace::WireTrace(const std::string& path) : stream_(path, std::ios::out | std::ios::trunc)
{
    if (!stream_) {
        throw std::runtime_error("--sim-trace: cannot write \"" + path + "\"");
    }
}

std::string WireTrace::Start(std::int64_t timeMs, const std::string& board, const char* dir,
                             const std::string& channel, std::span<const std::uint8_t> bytes)
{
    // PutBytes gets a bare pointer, so the string must have its full length first: two bytes need
    // four digits.
    std::string hex(bytes.size() * 2, '0');
    HexText::PutBytes(hex.data(), bytes.data(), bytes.size(), true);
    // Board and channel are free text and go through Quote; dir is one of the literals "out", "in"
    // and "error" and needs no escaping.
    return "{\"t_ms\":" + std::to_string(timeMs) + ",\"board\":" + JsonObject::Quote(board) +
           ",\"dir\":\"" + dir + "\",\"channel\":" + JsonObject::Quote(channel) + ",\"hex\":\"" +
           hex + "\"";
}

std::string WireTrace::Line(std::int64_t timeMs, const std::string& board, bool out,
                            const std::string& channel, std::span<const std::uint8_t> bytes)
{
    return Start(timeMs, board, out ? "out" : "in", channel, bytes) + "}";
}

std::string WireTrace::ErrorLine(std::int64_t timeMs, const std::string& board,
                                 const std::string& channel, std::span<const std::uint8_t> bytes,
                                 const std::string& reason)
{
    return Start(timeMs, board, "error", channel, bytes) +
           ",\"reason\":" + JsonObject::Quote(reason) + "}";
}

void WireTrace::Record(std::int64_t timeMs, const std::string& board, bool out,
                       const std::string& channel, std::span<const std::uint8_t> bytes)
{
    Write(Line(timeMs, board, out, channel, bytes));
}

void WireTrace::RecordError(std::int64_t timeMs, const std::string& board,
                            const std::string& channel, std::span<const std::uint8_t> bytes,
                            const std::string& reason)
{
    Write(ErrorLine(timeMs, board, channel, bytes, reason));
}

void WireTrace::Write(const std::string& line)
{
    // Text and newline go out under one lock so that lines from two threads cannot mix; the flush
    // hands each line on before the next transfer.
    std::lock_guard lock(mutex_);
    stream_ << line << '\n';
    stream_.flush();
}
