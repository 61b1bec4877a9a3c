#include "console/ConsoleView.h"

#include <ostream>

#include "Dialog/FailureReportText.h"
#include "USB/CorvaneException.h"
#include "USB/DeviceBus.h"

namespace {

// Windows line ends of the texts become Linux ones.
std::string LinuxLines(const std::string& text)
{
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return lines;
}

}  // namespace

ConsoleView::ConsoleView(std::ostream& err, int inputFd, bool progressBar,
                         const CancelSignal& cancel)
    : err_(err), progress_(err, progressBar), prompt_(err, inputFd, &cancel)
{
}

void ConsoleView::AppendLogText(const std::string&)
{
    // The log line goes to standard output next; the bar must not be in its way.
    progress_.Clear();
}

void ConsoleView::Say(const std::string& text)
{
    progress_.Clear();
    std::string lines = LinuxLines(text);
    if (lines.empty() || lines.back() != '\n') {
        lines += '\n';
    }
    err_ << lines << std::flush;
}

MessageBoxResult ConsoleView::ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                             MessageBoxIcon)
{
    Say(text);
    switch (buttons) {
        case MessageBoxButtons::Ok:
            prompt_.Ask("Press Enter to go on.", {"OK"}, 0);
            return MessageBoxResult::Ok;
        case MessageBoxButtons::OkCancel:
            return prompt_.Ask("OK or Cancel?", {"ok", "Cancel"}, 1) == 0
                       ? MessageBoxResult::Ok
                       : MessageBoxResult::Cancel;
        case MessageBoxButtons::YesNo:
            return prompt_.Ask("Yes or No?", {"yes", "No"}, 1) == 0 ? MessageBoxResult::Yes
                                                                    : MessageBoxResult::No;
        case MessageBoxButtons::YesNoCancel: {
            const int answer = prompt_.Ask("Yes, No or Cancel?", {"yes", "no", "Cancel"}, 2);
            return answer == 0   ? MessageBoxResult::Yes
                   : answer == 1 ? MessageBoxResult::No
                                 : MessageBoxResult::Cancel;
        }
    }
    return MessageBoxResult::Cancel;
}

bool ConsoleView::ShowFailureReport(const CorvaneException& failure, bool allowContinue)
{
    Say("Corvane Error: " + failure.message + "\n" + FailureReportText::Details(failure));
    if (!allowContinue) {
        return false;
    }
    return prompt_.Ask("Continue (try again)?", {"yes", "No"}, 1) == 0;
}

void ConsoleView::ShowWaitBox(bool visible)
{
    if (visible) {
        Say("No device detected.\nPlease plug in your device or press the reset button.");
    }
}

void ConsoleView::ReportUnavailable(const std::string& text)
{
    Say("corvane: " + text);
}

void ConsoleView::PumpWait(int milliseconds)
{
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}
