#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "console/ProgressDisplay.h"

class CorvaneException;

// The events of a --json run on standard output, one JSON object a line, each with an "event"
// member naming it (the README documents them; new members may be added, none is removed):
//   {"event":"start","schema":1,"version":"3.1.0.0","command":"write"}  always first
//   {"event":"progress","phase":"Writing","done":512,"total":1024,"unit":"bytes"}
//   {"event":"log","text":"File sent!"}                 one per log line
//   {"event":"message","text":"No device detected. ..."} what a window shows in a box
//   {"event":"hint","id":"board-switch","text":"...","board":"Pacer Cirrenta","switch":"-pc"}
//   {"event":"warning","id":"not-written","text":"...","code":20}  code only for a write's
//   {"event":"failure","code":8,"message":"Could not open file.","detail":"x.hex: ..."}
//   {"event":"result","exit_code":0,"board":"TIKO 40P","bytes_written":1024}   always last;
//                                                   --read adds "file" and "bytes_read"
class JsonEvents final : public ProgressDisplay {
public:
    // The version of the events' layout: raised when a member changes its meaning or goes.
    static constexpr int kSchema = 1;

    explicit JsonEvents(std::ostream& out);

    void Show(const ProgressState& state) override;
    void Finish(const ProgressState& state) override;
    void Clear() override {}

    // `command`: "write", "read" or "erase".
    void Start(const std::string& command);
    // Splits `text` into lines (CR LF or LF); one event per non-empty line.
    void Log(const std::string& text);
    void Message(const std::string& text);
    // What to do about the run, with the members a tool acts on (`id` names its kind).
    void Hint(const std::string& id, const std::string& text,
              const std::vector<std::pair<std::string, std::string>>& members);
    // A warning of a write (`code` its failure code) or, with `code` 0, of the run itself; `id`
    // names its kind, for a tool to tell them apart (WarningId for a write's and the view's).
    void Warning(const std::string& id, const std::string& text, int code = 0);
    void Failure(const CorvaneException& failure);
    struct Outcome {
        int exitCode = 0;
        std::string board;
        std::uint64_t bytesWritten = 0;
        // --read: the file written and the bytes it holds.
        std::string readFile;
        std::uint64_t bytesRead = 0;
    };
    void Result(const Outcome& outcome);

    // The kind of a write's warning, from its text: "not-written" (data the board does not
    // write), "not-verified", "verify-failed", "voltage", "ignored" (a switch the board
    // does not take), else "write".
    static std::string WarningId(const std::string& text);

private:
    void Progress(const ProgressState& state);
    void Emit(const std::string& line);

    std::ostream& out_;
};
