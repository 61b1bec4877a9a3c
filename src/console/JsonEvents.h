#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "console/ProgressDisplay.h"

class CorvaneException;

// The events of a --json run on standard output, one JSON object a line, each with an "event"
// member naming it:
//   {"event":"progress","phase":"Writing","done":512,"total":1024,"unit":"bytes"}
//   {"event":"log","text":"File sent!"}                 one per log line
//   {"event":"message","text":"No device detected. ..."} what a window shows in a box
//   {"event":"warning","text":"...","code":20}          code only for warnings of a write
//   {"event":"failure","code":8,"message":"Could not open file.","detail":"x.hex: ..."}
//   {"event":"result","exit_code":0,"board":"TIKO 40P","bytes_written":1024}   always last
class JsonEvents final : public ProgressDisplay {
public:
    explicit JsonEvents(std::ostream& out);

    void Show(const ProgressState& state) override;
    void Finish(const ProgressState& state) override;
    void Clear() override {}

    // Splits `text` into lines (CR LF or LF); one event per non-empty line.
    void Log(const std::string& text);
    void Message(const std::string& text);
    // `code` 0: a warning of the command line, not of a write.
    void Warning(const std::string& text, int code = 0);
    void Failure(const CorvaneException& failure);
    void Result(int exitCode, const std::string& board, std::uint64_t bytesWritten);

private:
    void Progress(const ProgressState& state);
    void Emit(const std::string& line);

    std::ostream& out_;
};
