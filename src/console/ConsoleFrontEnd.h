#pragma once

#include <functional>
#include <iosfwd>

#include "FrontEndRequest.h"

class BTProgramDlgBox;
class CancelSignal;
class CCorvanev3Dlg;
class ConsolePrompt;
class JsonEvents;
class PVRenameDlgBox;
class VettleDlgBox;

// Runs the main window's behaviour without a display: the unattended run, --read and --erase
// wait for a board by watching device changes, with SIGINT or SIGTERM as Cancel and
// --wait-timeout as a Cancel that comes by itself. The log goes to `out`, everything else to
// `err`; with --json, everything goes to `out` as JSON events (JsonEvents).
class ConsoleFrontEnd {
public:
    // `inputFd` is the terminal to ask questions on (-1: none, every question takes its safe
    // answer); `progressBar` draws a progress bar on `err`.
    ConsoleFrontEnd(std::ostream& out, std::ostream& err, int inputFd, bool progressBar);

    // For the running process: questions on standard input when it and standard error are
    // terminals, the progress bar when standard error is one.
    static ConsoleFrontEnd ForProcess(std::ostream& out, std::ostream& err);

    // Returns the exit code: LastFailureCode, or 128 + the signal that interrupted the run
    // (130 for SIGINT, 143 for SIGTERM), as shells report it.
    int Run(const FrontEndRequest& request);

private:
    int RunWindow(const FrontEndRequest& request, CancelSignal& cancel, JsonEvents* json);
    // --json: the warnings of the last write and the result, after everything else.
    void ReportResult(CCorvanev3Dlg& dialog, const FrontEndRequest& request, int exitCode,
                      JsonEvents& json);
    // Waits for device changes until the window ends.
    void WaitUntilEnded(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                        CancelSignal& cancel, JsonEvents* json);
    // -pv without a robot on USB: sends over Bluetooth to the robot --bt-device names, or to
    // the only paired device.
    void RunSendDialog(VettleDlgBox& send, const FrontEndRequest& request, CancelSignal& cancel);
    // Handles the send dialog's messages until `done` holds or Cancel comes.
    void WaitForLink(VettleDlgBox& send, CancelSignal& cancel, bool& cancelled,
                     const std::function<bool()>& done);
    // -BT and -pvrename: the naming dialogs, asked on the terminal.
    void RunSettingsDialog(CCorvanev3Dlg& dialog, BTProgramDlgBox& settings, ConsolePrompt& prompt);
    void RunRenameDialog(CCorvanev3Dlg& dialog, PVRenameDlgBox& rename, ConsolePrompt& prompt);
    // The interactive mode has no window here: says what is attached and what to do instead.
    void ExplainInteractive(CCorvanev3Dlg& dialog);

    std::ostream& out_;
    std::ostream& err_;
    int inputFd_;
    bool progressBar_;
};
