#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <span>
#include <string>

// The wire trace of the simulated bus: one JSON object a line for every transfer,
// {"t_ms":12,"board":"tiko40","dir":"out","channel":"ep01","hex":"0201"}.
// dir is "out" (host to board) or "in"; HID reports appear as the 65 bytes moved. A message the
// board refused (a real board of its kind would not accept it) is followed by an error line,
// {"t_ms":12,"board":"tiko40","dir":"error","channel":"ep01","hex":"0302...","reason":"..."}.
class WireTrace {
public:
    // Opens (truncates) `path`; throws std::runtime_error when it cannot be written.
    explicit WireTrace(const std::string& path);

    void Record(std::int64_t timeMs, const std::string& board, bool out, const std::string& channel,
                std::span<const std::uint8_t> bytes);

    // The board refused `bytes`, for `reason`.
    void RecordError(std::int64_t timeMs, const std::string& board, const std::string& channel,
                     std::span<const std::uint8_t> bytes, const std::string& reason);

    // One line of the trace, without the newline.
    static std::string Line(std::int64_t timeMs, const std::string& board, bool out,
                            const std::string& channel, std::span<const std::uint8_t> bytes);
    static std::string ErrorLine(std::int64_t timeMs, const std::string& board,
                                 const std::string& channel, std::span<const std::uint8_t> bytes,
                                 const std::string& reason);

private:
    static std::string Start(std::int64_t timeMs, const std::string& board, const char* dir,
                             const std::string& channel, std::span<const std::uint8_t> bytes);
    void Write(const std::string& line);

    std::mutex mutex_;
    std::ofstream stream_;
};
