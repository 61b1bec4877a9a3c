/*
 * Turns what happens in a run into lines of JSON. The methods build a JsonObject and pass its text
 * to Emit, the one place that writes to the stream. The order of events is not enforced here: the
 * caller has to send Start first and Result last.
 */
#include "console/JsonEvents.h"

#include <ostream>
#include <string_view>
#include <utility>

#include "JsonObject.h"
#include "USB/framework/CorvaneException.h"

JsonEvents::JsonEvents(std::ostream& out) : out_(out) {}

void JsonEvents::Emit(const std::string& line)
{
    // Flushed at each line, so that a program reading through a pipe gets an event when it happens
    // and not when a buffer fills.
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
    // A completed phase needs no closing step here, so its last state goes out as an ordinary
    // progress event.
    Progress(state);
}

void JsonEvents::Log(const std::string& text)
{
    // "a\r\n\nb" gives two events, "a" and "b": the CR is cut off and the empty line skipped. When
    // the last line has no newline, end is the size of the text, so start moves past it and the
    // loop ends.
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

void JsonEvents::Hint(const std::string& id, const std::string& text,
                      const std::vector<std::pair<std::string, std::string>>& members)
{
    JsonObject event;
    event.Add("event", "hint").Add("id", id).Add("text", text);
    // The caller's members follow the fixed ones under their own keys, which should therefore
    // differ from "event", "id" and "text".
    for (const auto& [key, value] : members) {
        event.Add(key, value);
    }
    Emit(event.Text());
}

void JsonEvents::Start(const std::string& command)
{
    Emit(JsonObject()
             .Add("event", "start")
             .Add("schema", kSchema)
             .Add("version", GetVersionNumber())
             .Add("command", command)
             .Text());
}

void JsonEvents::Warning(const std::string& id, const std::string& text, int code)
{
    JsonObject event;
    event.Add("event", "warning").Add("id", id).Add("text", text);
    // A warning without a failure code has no "code" member at all, rather than a zero.
    if (code != 0) {
        event.Add("code", code);
    }
    Emit(event.Text());
}

std::string JsonEvents::WarningId(const std::string& text)
{
    // The drivers' texts, by the words that set each kind apart; checked in this order.
    static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
        {"not written", "not-written"},  {"Not verified", "not-verified"},
        {"not verified", "not-verified"}, {"verify failed", "verify-failed"},
        {"failed to", "verify-failed"},   {"Voltage", "voltage"},
        {" ignored", "ignored"},
    };
    // The search is case-sensitive and the first hit wins: a text with both "not written" and "
    // ignored" becomes "not-written". Changing the wording of a warning can therefore change its
    // id.
    for (const auto& [words, id] : kKinds) {
        if (text.find(words) != std::string::npos) {
            return std::string(id);
        }
    }
    // A text with none of the words still gets an id, so the member is never empty.
    return "write";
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

void JsonEvents::Result(const Outcome& outcome)
{
    JsonObject event;
    event.Add("event", "result")
        .Add("exit_code", outcome.exitCode)
        .Add("board", outcome.board)
        .Add("bytes_written", static_cast<std::int64_t>(outcome.bytesWritten));
    // "file" and "bytes_read" appear together or not at all; an empty readFile means that there
    // was no read to report.
    if (!outcome.readFile.empty()) {
        event.Add("file", outcome.readFile)
            .Add("bytes_read", static_cast<std::int64_t>(outcome.bytesRead));
    }
    Emit(event.Text());
}
