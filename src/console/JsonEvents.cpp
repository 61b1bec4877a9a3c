#include "console/JsonEvents.h"

#include <ostream>

#include "JsonObject.h"
#include "USB/framework/CorvaneException.h"

JsonEvents::JsonEvents(std::ostream& out) : out_(out) {}

void JsonEvents::Emit(const std::string& line)
{
    out_ << line << '\n' << std::flush;
}

void JsonEvents::Progress(const ProgressState& state)
{
    Emit(JsonObject()
             .Add("event", "progress")
             .Add("phase", ProgressPhaseName(state.phase))
             .Add("done", static_cast<std::int64_t>(state.done))
             .Add("total", static_cast<std::int64_t>(state.total))
             .Add("unit", state.bytes ? "bytes" : "steps")
             .Text());
}

void JsonEvents::Show(const ProgressState& state)
{
    Progress(state);
}

void JsonEvents::Finish(const ProgressState& state)
{
    Progress(state);
}

void JsonEvents::Log(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            Emit(JsonObject().Add("event", "log").Add("text", line).Text());
        }
        start = end + 1;
    }
}

void JsonEvents::Message(const std::string& text)
{
    Emit(JsonObject().Add("event", "message").Add("text", text).Text());
}

void JsonEvents::Warning(const std::string& text, int code)
{
    JsonObject event;
    event.Add("event", "warning").Add("text", text);
    if (code != 0) {
        event.Add("code", code);
    }
    Emit(event.Text());
}

void JsonEvents::Failure(const CorvaneException& failure)
{
    Emit(JsonObject()
             .Add("event", "failure")
             .Add("code", failure.code)
             .Add("message", failure.message)
             .Add("detail", failure.detail)
             .Text());
}

void JsonEvents::Result(int exitCode, const std::string& board, std::uint64_t bytesWritten)
{
    Emit(JsonObject()
             .Add("event", "result")
             .Add("exit_code", exitCode)
             .Add("board", board)
             .Add("bytes_written", static_cast<std::int64_t>(bytesWritten))
             .Text());
}
