#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>

#include "Dialog/WidgetStateView.h"
#include "console/ConsolePrompt.h"
#include "console/ProgressTracker.h"

class CancelSignal;
class ConsoleProgressBar;
class JsonEvents;

// How the console shows a run.
struct ConsoleViewOptions {
    // The terminal answers come from; -1: none, every question takes its safe answer.
    int inputFd = -1;
    // Draw a progress bar on standard error (it is a terminal).
    bool progressBar = false;
    // Failures with their full report (version, board, location), not only their line.
    bool verbose = false;
    // --json: everything as events on standard output (questions take their safe answers).
    JsonEvents* json = nullptr;
};

// The main window's view on a console. The log itself goes to standard output (COutputLog);
// everything a window would show in a box goes to standard error: message boxes, the wait box's
// lines, failures as one line "corvane: <message> (<code>): <detail>" (the full report with
// --verbose). Questions are asked on the terminal, or take their safe answer without one. Long
// operations draw a progress bar when standard error is a terminal. With --json all of it
// becomes events (JsonEvents) instead.
class ConsoleView : public WidgetStateView {
public:
    ConsoleView(std::ostream& err, const ConsoleViewOptions& options, const CancelSignal& cancel);
    ~ConsoleView() override;

    ConsolePrompt& Prompt() { return prompt_; }

    ProgressSink& ProgressBar() override { return tracker_; }

    void AppendLogText(const std::string& text) override;
    void ClearLogText() override {}

    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) override;
    bool ShowFailureReport(const CorvaneException& failure, bool allowContinue) override;
    std::optional<std::string> ChooseOpenFile() override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile() override { return std::nullopt; }
    void ShowWaitBox(bool visible) override;
    std::unique_ptr<BluetoothDialogView> CreateBluetoothDialog(int resource) override;
    void ShowWarning(const std::string& text) override;
    // One line (a hint event with --json) of what to do, once per board and switch.
    void ShowUnacceptedBoard(const std::string& board, const std::string& boardSwitch) override;

    void SetWaitCursor(bool) override {}
    void PumpWait(int milliseconds) override;

private:
    // Writes text to standard error on a line of its own, or as a message event.
    void Say(const std::string& text);

    std::ostream& err_;
    ConsoleViewOptions options_;
    std::unique_ptr<ConsoleProgressBar> bar_;
    ProgressTracker tracker_;
    ConsolePrompt prompt_;
    // The boards ShowUnacceptedBoard has spoken of, with their switch.
    std::set<std::string> hintsGiven_;
};
