#pragma once

#include <iosfwd>

#include "Dialog/WidgetStateView.h"
#include "console/ConsoleProgressBar.h"
#include "console/ConsolePrompt.h"

class CancelSignal;

// The main window's view on a console. The log itself goes to standard output (COutputLog);
// everything a window would show in a box goes to standard error in full: message boxes,
// failure reports, the wait box's lines. Questions are asked on the terminal, or take their
// safe answer without one. Long operations draw a progress bar when standard error is a
// terminal.
class ConsoleView : public WidgetStateView {
public:
    // `err` is standard error; `inputFd` the terminal answers come from (-1: none);
    // `progressBar` draws the bar on `err`.
    // `out` is standard output, where the Bluetooth dialogs' logs go.
    ConsoleView(std::ostream& out, std::ostream& err, int inputFd, bool progressBar,
                const CancelSignal& cancel);

    ConsolePrompt& Prompt() { return prompt_; }

    ProgressSink& ProgressBar() override { return progress_; }

    void AppendLogText(const std::string& text) override;
    void ClearLogText() override {}

    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) override;
    bool ShowFailureReport(const CorvaneException& failure, bool allowContinue) override;
    std::optional<std::string> ChooseOpenFile() override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile() override { return std::nullopt; }
    void ShowWaitBox(bool visible) override;
    std::unique_ptr<BluetoothDialogView> CreateBluetoothDialog(int resource) override;

    void SetWaitCursor(bool) override {}
    void PumpWait(int milliseconds) override;

private:
    // Writes text to standard error on a line of its own.
    void Say(const std::string& text);

    std::ostream& out_;
    std::ostream& err_;
    ConsoleProgressBar progress_;
    ConsolePrompt prompt_;
};
