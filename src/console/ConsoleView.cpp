/*
 * Sends what the main window would show in boxes to the error stream or, with JSON, to events. Say
 * is the common way out for plain text: it clears the bar first and ends the text with a newline.
 * Questions go through prompt_, and progress reaches either the bar or the JSON events through
 * tracker_, a choice made once in the constructor.
 */
#include "console/ConsoleView.h"

#include <ostream>
#include <string_view>

#include "Dialog/COutputLog.h"
#include "Dialog/FailureReportText.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "console/ConsoleBluetoothDialog.h"
#include "console/ConsoleProgressBar.h"
#include "console/JsonEvents.h"

namespace {

ProgressDisplay& DisplayOf(const ConsoleViewOptions& options,
                           std::unique_ptr<ConsoleProgressBar>& bar)
{
    if (options.json) {
        return *options.json;
    }
    return *bar;
}

}  // namespace

// Members are initialised in the order the header declares them, and that order matters: DisplayOf
// needs options_ and dereferences bar_, so both have to come before tracker_. With JSON the bar is
// disabled and the prompt gets no descriptor, so nothing waits for an answer.
ConsoleView::ConsoleView(std::ostream& err, const ConsoleViewOptions& options,
                         const CancelSignal& cancel)
    : err_(err),
      options_(options),
      bar_(std::make_unique<ConsoleProgressBar>(err, options.progressBar && !options.json)),
      tracker_(DisplayOf(options_, bar_)),
      prompt_(err, options.json ? -1 : options.inputFd, &cancel)
{
}

// Defined here because the header only forward-declares ConsoleProgressBar, and unique_ptr needs
// the complete type to delete it.
ConsoleView::~ConsoleView() = default;

void ConsoleView::AppendLogText(const std::string& text)
{
    if (options_.json) {
        options_.json->Log(text);
        return;
    }
    // The log line goes to standard output next; the bar must not be in its way.
    bar_->Clear();
}

void ConsoleView::Say(const std::string& text)
{
    std::string lines = COutputLog::LinuxLineEnds(text);
    if (options_.json) {
        // An event carries the text as a value, so its trailing newlines are dropped; on the
        // stream below one is added where it is missing.
        while (!lines.empty() && lines.back() == '\n') {
            lines.pop_back();
        }
        options_.json->Message(lines);
        return;
    }
    bar_->Clear();
    if (lines.empty() || lines.back() != '\n') {
        lines += '\n';
    }
    err_ << lines << std::flush;
}

MessageBoxResult ConsoleView::ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                             MessageBoxIcon)
{
    Say(text);
    // A text written for the window's buttons gets the key that answers it here.
    if (buttons == MessageBoxButtons::OkCancel && text.find("'OK'") != std::string::npos) {
        Say(prompt_.Interactive() ? "(Type o and Enter for OK; Enter alone is Cancel.)"
                                  : "(No terminal to answer on: Cancel.)");
    }
    // The last argument of each Ask is the index of the safe answer. Without a terminal OkCancel
    // therefore ends as Cancel, YesNo as No and YesNoCancel as Cancel.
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
    const std::string access = FailureReportText::AccessHint(failure);
    const bool accessHint = !access.empty();
    // With JSON the answer is false even when allowContinue is set, so a failure is not retried.
    // The access hint follows as a message event of its own.
    if (options_.json) {
        options_.json->Failure(failure);
        if (accessHint) {
            options_.json->Message(access);
        }
        return false;
    }
    std::string text = "corvane: " + failure.Summary() + "\n";
    if (options_.verbose) {
        text += failure.BuildReportText();
    }
    if (accessHint) {
        text += access + "\n";
    }
    Say(text);
    if (!allowContinue) {
        return false;
    }
    // Only an explicit yes, index 0, tries again; Enter alone, Cancel or a missing terminal gives
    // No and so false.
    return prompt_.Ask("Continue (try again)?", {"yes", "No"}, 1) == 0;
}

void ConsoleView::ShowWaitBox(bool visible)
{
    // Only the appearance is told: text already written to a stream can't be taken back when the
    // box is hidden.
    if (visible) {
        Say("No device detected.\nPlease plug in your device or press the reset button.");
    }
}

std::unique_ptr<BluetoothDialogView> ConsoleView::CreateBluetoothDialog(int resource)
{
    // Gets the same display as tracker_, so the Bluetooth dialog's progress appears where the
    // window's does.
    return ConsoleBluetoothDialog::ForResource(err_, DisplayOf(options_, bar_), options_.json,
                                               resource);
}

void ConsoleView::ShowWarning(const std::string& text)
{
    if (options_.json) {
        options_.json->Warning(JsonEvents::WarningId(text), text);
        return;
    }
    Say("corvane: warning: " + text);
}

void ConsoleView::ShowUnacceptedBoard(const std::string& board, const std::string& boardSwitch)
{
    // insert reports false for a pair that is already there, which keeps repeated checks of the
    // same board from repeating the line. The same board with another switch is a new pair.
    if (!hintsGiven_.insert(board + "\n" + boardSwitch).second) {
        return;
    }
    // Picks the article by the first letter, so "TIKO 40P" gets "a". The empty test comes first,
    // as there would be no letter to look at.
    const bool vowel = !board.empty() && std::string_view("AEIOUaeiou").find(board[0]) !=
                                             std::string_view::npos;
    const std::string text = std::string(vowel ? "an " : "a ") + board +
                             " is attached; it is written with " + boardSwitch +
                             "; waiting for a board that the switches accept, Ctrl-C to stop";
    if (options_.json) {
        options_.json->Hint("board-switch", text, {{"board", board}, {"switch", boardSwitch}});
        return;
    }
    Say("corvane: " + text);
}

void ConsoleView::PumpWait(int milliseconds)
{
    // Sleeps on the device bus's clock, so that the wait follows whatever time the current bus
    // keeps.
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}
