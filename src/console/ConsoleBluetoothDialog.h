#pragma once

#include <iosfwd>
#include <memory>

#include "Dialog/BluetoothDialogState.h"
#include "console/ConsoleProgressBar.h"

// A Bluetooth dialog on the console: its log goes to standard output like the main log, its
// status line and caption to standard error whenever they change; the progress bar is drawn on
// standard error when that is a terminal.
class ConsoleBluetoothDialog : public BluetoothDialogState {
public:
    // `statusControl` is the dialog's status line (0: none).
    ConsoleBluetoothDialog(std::ostream& out, std::ostream& err, bool progressBar,
                           int statusControl);
    // The dialog of resource 207, 209 or 224 (see MainWindowView::CreateBluetoothDialog).
    static std::unique_ptr<BluetoothDialogView> ForResource(std::ostream& out, std::ostream& err,
                                                            bool progressBar, int resource);

    void SetCaption(const std::string& caption) override;
    void SetText(int control, const std::string& text) override;
    ProgressSink& ProgressBar() override { return progress_; }
    void AppendLogText(const std::string& text) override;
    void PumpWait(int milliseconds) override;

private:
    std::ostream& out_;
    std::ostream& err_;
    ConsoleProgressBar progress_;
    int statusControl_;
};
