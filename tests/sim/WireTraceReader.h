#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Files/HexText.h"

// One transfer of a wire trace file.
struct TracedTransfer {
    std::int64_t timeMs = 0;
    std::string board;
    bool out = false;
    // An error line: the board refused `bytes` for `reason`.
    bool error = false;
    std::string channel;
    std::vector<std::uint8_t> bytes;
    std::string reason;

    // The bytes as lower-case hex, as the trace writes them.
    std::string Hex() const
    {
        std::string hex(bytes.size() * 2, '0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            HexText::PutByte(hex.data() + 2 * i, bytes[i], true);
        }
        return hex;
    }
};

namespace wire_trace_detail {

// Reads one trace line from left to right; throws std::runtime_error naming the line when it
// does not have the shape WireTrace writes (see sim/WireTrace.h).
class LineCursor {
public:
    explicit LineCursor(std::string_view line) : line_(line) {}

    void Expect(std::string_view text)
    {
        if (line_.substr(at_, text.size()) != text) {
            Fail("\"" + std::string(text) + "\" expected");
        }
        at_ += text.size();
    }

    // A JSON string, unescaped: \" \\ and \u00XX are the escapes the writer produces.
    std::string String()
    {
        Expect("\"");
        std::string text;
        while (at_ < line_.size() && line_[at_] != '"') {
            char c = line_[at_++];
            if (c == '\\') {
                if (line_.substr(at_, 1) == "\"" || line_.substr(at_, 1) == "\\") {
                    c = line_[at_++];
                } else if (line_.substr(at_, 3) == "u00" && at_ + 5 <= line_.size() &&
                           HexText::PairValue(line_.data() + at_ + 3) >= 0) {
                    c = static_cast<char>(HexText::PairValue(line_.data() + at_ + 3));
                    at_ += 5;
                } else {
                    Fail("unsupported escape");
                }
            }
            text += c;
        }
        Expect("\"");
        return text;
    }

    std::int64_t Integer()
    {
        const std::size_t first = at_;
        at_ += at_ < line_.size() && line_[at_] == '-';
        while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
            ++at_;
        }
        if (at_ == first || line_[at_ - 1] == '-') {
            Fail("number expected");
        }
        return std::stoll(std::string(line_.substr(first, at_ - first)));
    }

    void End()
    {
        if (at_ != line_.size()) {
            Fail("text after the object");
        }
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("wire trace: " + what + " at column " + std::to_string(at_ + 1) +
                                 " of " + std::string(line_));
    }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

}  // namespace wire_trace_detail

// Reads a wire trace written by the simulated bus: one JSON object a line, members in the
// order WireTrace writes them. Throws std::runtime_error naming the line when one has another
// shape.
inline std::vector<TracedTransfer> ReadWireTrace(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("wire trace: cannot read " + path);
    }
    std::vector<TracedTransfer> transfers;
    for (std::string line; std::getline(in, line);) {
        wire_trace_detail::LineCursor cursor(line);
        TracedTransfer transfer;
        cursor.Expect("{\"t_ms\":");
        transfer.timeMs = cursor.Integer();
        cursor.Expect(",\"board\":");
        transfer.board = cursor.String();
        cursor.Expect(",\"dir\":");
        const std::string dir = cursor.String();
        cursor.Expect(",\"channel\":");
        transfer.channel = cursor.String();
        cursor.Expect(",\"hex\":");
        const std::string hex = cursor.String();
        transfer.out = dir == "out";
        transfer.error = dir == "error";
        if (transfer.error) {
            cursor.Expect(",\"reason\":");
            transfer.reason = cursor.String();
        }
        cursor.Expect("}");
        cursor.End();
        transfer.bytes.resize(hex.size() / 2);
        if ((dir != "out" && dir != "in" && dir != "error") || hex.size() % 2 != 0 ||
            HexText::DecodePairs(hex.data(), transfer.bytes.size(), transfer.bytes.data()) >= 0) {
            cursor.Fail("bad dir or hex");
        }
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

// The bytes of every transfer in one direction, in order.
inline std::vector<std::vector<std::uint8_t>> TracedBytes(const std::vector<TracedTransfer>& trace,
                                                          bool out)
{
    std::vector<std::vector<std::uint8_t>> reports;
    for (const auto& transfer : trace) {
        if (!transfer.error && transfer.out == out) {
            reports.push_back(transfer.bytes);
        }
    }
    return reports;
}

// The refusals of a trace as "board channel: reason", in order.
inline std::vector<std::string> TraceRefusals(const std::vector<TracedTransfer>& trace)
{
    std::vector<std::string> refusals;
    for (const auto& transfer : trace) {
        if (transfer.error) {
            refusals.push_back(transfer.board + " " + transfer.channel + ": " + transfer.reason);
        }
    }
    return refusals;
}

// The transfers of a wire trace file as "out ep01 0102..." / "in ep81 ..." lines; a refusal
// reads "error ep01 0302... reason".
inline std::vector<std::string> ReadWireLog(const std::string& path)
{
    std::vector<std::string> messages;
    for (const auto& transfer : ReadWireTrace(path)) {
        const char* dir = transfer.error ? "error " : transfer.out ? "out " : "in ";
        messages.push_back(dir + transfer.channel + " " + transfer.Hex() +
                           (transfer.error ? " " + transfer.reason : std::string()));
    }
    return messages;
}

// The hex of the host's messages on `channel` only, from ReadWireLog's lines.
inline std::vector<std::string> WrittenOn(const std::vector<std::string>& log,
                                          const std::string& channel)
{
    std::vector<std::string> written;
    const std::string prefix = "out " + channel + " ";
    for (const auto& message : log) {
        if (message.starts_with(prefix)) {
            written.push_back(message.substr(prefix.size()));
        }
    }
    return written;
}
