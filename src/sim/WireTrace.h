#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <span>
#include <string>

// The wire trace of the simulated bus: one JSON object a line for every transfer,
// {"t_ms":12,"board":"tiko40","dir":"out","channel":"ep01","hex":"0201"}.
// dir is "out" (host to board) or "in"; HID reports appear as the 65 bytes moved. What a board
// refuses is an "error" line with the reason instead of channel and bytes:
// {"t_ms":12,"board":"kx210","dir":"error","reason":"..."}.
class WireTrace {
public:
    // Opens (truncates) `path`; throws std::runtime_error when it cannot be written.
    explicit WireTrace(const std::string& path);

    void Record(std::int64_t timeMs, const std::string& board, bool out, const std::string& channel,
                std::span<const std::uint8_t> bytes);

    void RecordError(std::int64_t timeMs, const std::string& board, const std::string& reason);

    // One line of the trace, without the newline.
    static std::string Line(std::int64_t timeMs, const std::string& board, bool out,
                            const std::string& channel, std::span<const std::uint8_t> bytes);
    static std::string ErrorLine(std::int64_t timeMs, const std::string& board,
                                 const std::string& reason);

private:
    std::mutex mutex_;
    std::ofstream stream_;
};
