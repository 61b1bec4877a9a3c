#pragma once

#include <iosfwd>
#include <memory>

#include "Dialog/BluetoothDialogState.h"
#include "console/ProgressTracker.h"

class JsonEvents;
class ProgressDisplay;

// A Bluetooth dialog on the console: its log reaches standard output through the main log's echo
// (as in a window), its status line and caption go to standard error whenever they change; the
// progress goes to the console's display (the bar on a terminal). With --json all of it becomes
// events instead.
class ConsoleBluetoothDialog : public BluetoothDialogState {
public:
    // `statusControl` is the dialog's status line (0: none); `json` is set with --json.
    ConsoleBluetoothDialog(std::ostream& err, ProgressDisplay& display, JsonEvents* json,
                           int statusControl);
    // The dialog of resource 207, 209 or 224 (see MainWindowView::CreateBluetoothDialog).
    static std::unique_ptr<BluetoothDialogView> ForResource(std::ostream& err,
                                                            ProgressDisplay& display,
                                                            JsonEvents* json, int resource);

    void SetCaption(const std::string& caption) override;
    void SetText(int control, const std::string& text) override;
    ProgressSink& ProgressBar() override { return tracker_; }
    void AppendLogText(const std::string& text) override;
    void PumpWait(int milliseconds) override;

private:
    // Shows a line that a window would show in its caption or status line.
    void Say(const std::string& text);

    std::ostream& err_;
    ProgressDisplay& display_;
    JsonEvents* json_;
    ProgressTracker tracker_;
    int statusControl_;
};
