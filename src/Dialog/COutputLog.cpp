/*
 * Sends appended text to the stored copy, the view and the optional echo stream, while clearing
 * leaves the echo alone.
 */
#include "Dialog/COutputLog.h"

#include <ostream>

#include "Dialog/MainWindowView.h"

COutputLog::COutputLog(MainWindowView& view, std::ostream* echo) : view_(view), echo_(echo) {}

void COutputLog::Append(const std::string& text)
{
    text_ += text;
    view_.AppendLogText(text);
    Echo(text);
}

void COutputLog::Echo(const std::string& text)
{
    if (echo_) {
        *echo_ << LinuxLineEnds(text) << std::flush;
    }
}

std::string COutputLog::LinuxLineEnds(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops '\r' only directly before '\n': "a\r\nb" becomes "a\nb", but a lone or final '\r'
        // stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return lines;
}

void COutputLog::Clear()
{
    text_.clear();
    view_.ClearLogText();
}
