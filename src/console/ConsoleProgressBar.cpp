/*
 * Formats a progress state as one line of text and redraws it in place on a terminal. Show starts
 * with a carriage return and ends without a newline, so the next call overwrites the same line;
 * Finish adds the newline that leaves the line standing. drawn_ records that an unfinished line is
 * on the screen, and Clear erases only then.
 */
#include "console/ConsoleProgressBar.h"

#include <cstdio>
#include <ostream>

namespace {

constexpr int kWidth = 30;

// "512 B", "10.0 KiB", "1.5 MiB".
std::string Size(double bytes)
{
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else if (bytes < 1024.0 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
    }
    return text;
}

}  // namespace

ConsoleProgressBar::ConsoleProgressBar(std::ostream& out, bool enabled)
    : out_(out), enabled_(enabled)
{
}

std::string ConsoleProgressBar::Line(const ProgressState& state)
{
    std::string line = ProgressPhaseName(state.phase);
    if (!line.empty()) {
        line.resize(10, ' ');
    }
    // Rounds down, so 40 % fills 12 of 30 cells and 99 % fills 29: only 100 % looks complete.
    // percent has to stay within 0 to 100, as both counts are cast to an unsigned size below.
    const int filled = state.percent * kWidth / 100;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '.');
    line += ']';
    char text[96];
    std::snprintf(text, sizeof text, " %3d%%", state.percent);
    line += text;
    if (state.bytes) {
        line += "  " + Size(static_cast<double>(state.done)) + " of " +
                Size(static_cast<double>(state.total));
        // No rate before the first millisecond, which would divide by zero. 512 bytes in 160 ms
        // give 3200 bytes a second, shown as "3.1 KiB/s".
        if (state.elapsedMs > 0) {
            line += "  " +
                    Size(static_cast<double>(state.done) * 1000.0 /
                         static_cast<double>(state.elapsedMs)) +
                    "/s";
        }
    }
    const long long seconds = state.elapsedMs / 1000;
    std::snprintf(text, sizeof text, "  %lld:%02lld", seconds / 60, seconds % 60);
    line += text;
    return line;
}

void ConsoleProgressBar::Show(const ProgressState& state)
{
    if (!enabled_) {
        return;
    }
    // Clear to the end of the line: the new line may be shorter than the one before.
    out_ << "\r" << Line(state) << "\033[K" << std::flush;
    drawn_ = true;
}

void ConsoleProgressBar::Finish(const ProgressState& state)
{
    if (!enabled_) {
        return;
    }
    out_ << "\r" << Line(state) << "\033[K\n" << std::flush;
    drawn_ = false;
}

void ConsoleProgressBar::Clear()
{
    if (drawn_) {
        out_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }
}
