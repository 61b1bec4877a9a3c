/*
 * Runs one request from the command line to its exit code, driving the main window's behaviour
 * without a window. Run opens the optional event stream and board record, then hands over to
 * ManyBoardsRun for several boards or to RunWindow for one. RunWindow sets up the dialog,
 * initialises it and, depending on which dialog that opened, sends over Bluetooth, asks for
 * settings on the terminal, explains itself or waits for a board. Steps report failure through
 * LastFailureCode, which RunWindow reads at the end unless a signal decides the code. CancelSignal
 * must exist throughout, as the waits poll it and the busy texts tell its handler what is under
 * way.
 */
#include "console/ConsoleFrontEnd.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>

#include "Dialog/BTProgramDlgBox.h"
#include "Dialog/BluetoothDialogView.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "Dialog/PVRenameDlgBox.h"
#include "Dialog/VettleDlgBox.h"
#include "Files/BoardRecordLog.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceKinds.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "console/BoardWorker.h"
#include "console/CancelSignal.h"
#include "console/ConsoleView.h"
#include "console/JsonEvents.h"
#include "console/ManyBoardsRun.h"

namespace {

// How long one wait for a device change lasts before Cancel and the time-out are looked at.
constexpr int kWaitSliceMs = 200;
// Real time a wait takes at least when the bus runs on virtual time, so that waiting for
// Cancel does not spin the processor.
constexpr int kVirtualSliceRealMs = 10;
// Exit code when the console itself fails (software error, as sysexits.h names it).
constexpr int kInternalError = 70;
// Exit code when a file the run must write cannot be written (I/O error, as sysexits.h names it).
constexpr int kCannotWrite = 74;

// Run is the write job and shares the final return. A new command needs a case here, in BusyText
// and in CommandName, or all three treat it as a write.
UnattendedJob JobOf(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return UnattendedJob::Read;
        case FrontEndRequest::Command::Erase:
            return UnattendedJob::Erase;
        case FrontEndRequest::Command::Run:
            break;
    }
    return UnattendedJob::Write;
}

// What the job does to the board, and what it leaves when the process ends in its middle.
struct BusyTexts {
    // Both must be string literals or live as long: CancelSignal keeps only the pointers, and its
    // signal handler reads them.
    const char* operation;
    const char* abortedState;
};

BusyTexts BusyText(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return {"read", "nothing was saved"};
        case FrontEndRequest::Command::Erase:
            return {"erase", "the chip may be half-erased"};
        case FrontEndRequest::Command::Run:
            break;
    }
    return {"write", "the chip may be half-written"};
}

// The command of a --json run's start event.
const char* CommandName(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return "read";
        case FrontEndRequest::Command::Erase:
            return "erase";
        case FrontEndRequest::Command::Run:
            break;
    }
    return "write";
}

// Marks the front end's calls into the window's behaviour as work under way.
class BusyScope {
public:
    // The end of a scope clears the texts instead of restoring earlier ones, so a scope inside
    // another would leave the rest of the outer one unmarked.
    explicit BusyScope(BusyTexts texts)
    {
        CancelSignal::SetBusyText(texts.operation, texts.abortedState);
    }
    ~BusyScope() { CancelSignal::SetBusyText(nullptr, nullptr); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Exit code of a process ended by `signal`, as shells give it.
constexpr int kSignalExitBase = 128;

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(std::ostream& out, std::ostream& err, int inputFd,
                                 bool progressBar)
    : out_(out), err_(err), inputFd_(inputFd), progressBar_(progressBar)
{
}

ConsoleFrontEnd ConsoleFrontEnd::ForProcess(std::ostream& out, std::ostream& err)
{
    // Questions need both standard input and standard error on a terminal, while the progress bar
    // needs only standard error. With input from a pipe and errors on a terminal, the descriptor
    // is -1 but the bar is still drawn.
    const bool terminalIn = isatty(STDIN_FILENO) == 1;
    const bool terminalErr = isatty(STDERR_FILENO) == 1;
    return ConsoleFrontEnd(out, err, terminalIn && terminalErr ? STDIN_FILENO : -1, terminalErr);
}

int ConsoleFrontEnd::Run(const FrontEndRequest& request)
{
    // Declared outside the try block, like the log, because the runs below hold plain pointers to
    // them.
    std::optional<JsonEvents> json;
    if (request.json) {
        json.emplace(out_);
        json->Start(CommandName(request.command));
        for (const FrontEndRequest::Warning& warning : request.warnings) {
            json->Warning(warning.id, warning.text);
        }
    }
    // The record cannot be kept: nothing is done, no board touched.
    std::unique_ptr<BoardRecordLog> log;
    if (!request.logFile.empty()) {
        try {
            log = std::make_unique<BoardRecordLog>(request.logFile);
        } catch (const std::exception& error) {
            err_ << "corvane: " << error.what() << "\n";
            return kCannotWrite;
        }
    }
    try {
        // Created inside the try block, so a pipe that cannot be made ends in kInternalError.
        // Leaving the block restores the former signal handlers.
        CancelSignal cancel(progressBar_);
        if (request.all || request.watch) {
            return ManyBoardsRun(request, out_, err_, progressBar_, json ? &*json : nullptr,
                                 log.get(), cancel)
                .Run();
        }
        return RunWindow(request, cancel, json ? &*json : nullptr, log.get());
    } catch (const std::exception& error) {
        err_ << "corvane: " << error.what() << "\n";
        return kInternalError;
    }
}

// Runs a single dialog from set-up to exit code. The options go in before OnInitDialog, whose call
// already counts as work under way; what the dialog holds afterwards decides which of the helpers
// below takes over. The board record and the JSON result come last, when the exit code is settled.
int ConsoleFrontEnd::RunWindow(const FrontEndRequest& request, CancelSignal& cancel,
                               JsonEvents* json, BoardRecordLog* log)
{
    const std::int64_t start = CurrentDeviceBus().Clock().NowMs();
    ConsoleView view(err_,
                     {.inputFd = inputFd_,
                      .progressBar = progressBar_,
                      .verbose = request.verbose,
                      .json = json},
                     cancel);
    // With JSON the dialog gets no output stream, because the events themselves are written to
    // out_ and log text would mix with them.
    CCorvanev3Dlg dialog(request.switches, request.arguments, view, json ? nullptr : &out_);
    dialog.SetUnattendedJob(JobOf(request.command), request.readFile);
    dialog.SetReadSize(request.readSize);
    dialog.SetVerify(request.verify);
    dialog.SetBinaryBase(request.binaryBase);
    dialog.SetPort(request.port);
    if (!request.port.empty()) {
        SayWhenPortEmpty(dialog, request.port, json);
    }
    const BusyTexts busyText = BusyText(request.command);
    // The callback holds the dialog by reference, so the subscription is declared after it and
    // destroyed before it. Only the wait box runs under the busy text; a signal during the two
    // Bluetooth handlers counts as one that ends a wait. The texts are captured by value.
    const auto subscription = CurrentDeviceBus().SubscribeDeviceChanges([&dialog, busyText] {
        if (NoGuiDlgBox* box = dialog.WaitBox()) {
            const BusyScope busy(busyText);
            box->OnDeviceChange();
        }
        if (BTProgramDlgBox* settings = dialog.BluetoothSettingsDialog()) {
            settings->OnDeviceChange();
        }
        if (PVRenameDlgBox* rename = dialog.RenameDialog()) {
            rename->OnDeviceChange();
        }
    });
    {
        // The inner block drops the busy text as soon as initialisation returns. Otherwise the
        // first signal during the wait below would be answered as if a transfer were running.
        const BusyScope busy(busyText);
        dialog.OnInitDialog();
    }
    if (VettleDlgBox* send = dialog.SendDialog()) {
        RunSendDialog(*send, request, cancel);
    } else if (BTProgramDlgBox* settings = dialog.BluetoothSettingsDialog()) {
        RunSettingsDialog(dialog, *settings, view.Prompt());
    } else if (PVRenameDlgBox* rename = dialog.RenameDialog()) {
        RunRenameDialog(dialog, *rename, view.Prompt());
    } else if (dialog.WindowShown()) {
        ExplainInteractive(dialog, request.noWindowReason);
    } else {
        WaitUntilEnded(dialog, request, cancel, json);
    }
    // A signal outranks the job's own result, even a success: SIGINT (2) gives 130 and SIGTERM
    // (15) gives 143. A cancel through CancelSignal::Request() leaves Received() at 0, so
    // LastFailureCode decides then.
    const int exitCode =
        cancel.Received() != 0 ? kSignalExitBase + cancel.Received() : LastFailureCode;
    const USBDevice* board = dialog.Scheduler().FirstDevice();
    // No record is written when no board is attached, or when the program went through the send
    // dialog, which has no USB board to name.
    if (log && board && !dialog.SendDialog()) {
        BoardOutcome outcome =
            BoardWorker::Conclude(dialog, request, view.LastFailure(), board->Info().kind);
        // Replaces the code from Conclude, so that the record agrees with the process's exit code
        // after a signal. The duration is in bus time and includes the wait for a board.
        outcome.exitCode = exitCode;
        outcome.durationMs = CurrentDeviceBus().Clock().NowMs() - start;
        log->Append(BoardWorker::RecordOf(board->Info(), outcome, request.command));
    }
    if (json) {
        ReportResult(dialog, request, exitCode, *json);
    }
    return exitCode;
}

// Only tells the user; the waiting is done later by WaitUntilEnded. It returns silently at the
// first board found at the port. Otherwise it lists every attached board with its path and kind,
// or "none", so that a mistyped port can be recognised.
void ConsoleFrontEnd::SayWhenPortEmpty(CCorvanev3Dlg& dialog, const std::string& port,
                                       JsonEvents* json)
{
    std::string attached;
    for (const DeviceInfo& info : dialog.AttachedBoards(dialog.Scheduler().ProbeOrder())) {
        if (info.AtPort(port)) {
            return;
        }
        attached += (attached.empty() ? "" : ", ") + info.devicePath + " (" +
                    DeviceKindName(info.kind) + ")";
    }
    const std::string text = "no board at --port " + port +
                             "; attached: " + (attached.empty() ? std::string("none") : attached) +
                             ". Waiting for it.";
    if (json) {
        json->Message(text);
    } else {
        err_ << "corvane: " << text << "\n";
    }
}

// Sends the thread's collected warnings first, then a single result event. The caller passes the
// final exit code, since after a signal it differs from LastFailureCode.
void ConsoleFrontEnd::ReportResult(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                                   int exitCode, JsonEvents& json)
{
    for (const Warning& warning : WarningList) {
        json.Warning(JsonEvents::WarningId(warning.text), warning.text, warning.code);
    }
    const int kind = dialog.FirstDeviceKind();
    // All four conditions must hold, or the event reports 0 bytes written. A run that ended with
    // code 0 but sent nothing therefore does not look like a write.
    const bool written = request.command == FrontEndRequest::Command::Run && dialog.FileLoaded() &&
                         exitCode == 0 && dialog.Sent();
    JsonEvents::Outcome outcome;
    outcome.exitCode = exitCode;
    outcome.board = kind != kNoDeviceKind ? DeviceKindName(kind) : std::string();
    // What the driver sent to the chip; a write no driver planned reports the image's bytes.
    const std::uint64_t bytes =
        LastWrite.counted ? LastWrite.sentBytes : dialog.Program().TotalBytes();
    outcome.bytesWritten = written ? bytes : 0;
    // The file name is reported even when the read failed; the byte count is then 0.
    if (request.command == FrontEndRequest::Command::Read) {
        outcome.readFile = request.readFile;
        outcome.bytesRead = exitCode == 0 ? dialog.Program().TotalBytes() : 0;
    }
    json.Result(outcome);
}

// Loops until the dialog has ended, looking at cancel first, then at the time-out, and then
// waiting one slice for a device change. The work on a new board happens in the callback RunWindow
// subscribed, not here. Cancel and time-out do not leave the loop themselves: they call OnCancel
// and let the loop condition decide.
void ConsoleFrontEnd::WaitUntilEnded(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                                     CancelSignal& cancel, JsonEvents* json)
{
    DeviceBus& bus = CurrentDeviceBus();
    const std::int64_t start = bus.Clock().NowMs();
    while (!dialog.Ended()) {
        NoGuiDlgBox* box = dialog.WaitBox();
        // Without a wait box nothing is left that could end the dialog, so it is ended here.
        if (!box) {
            dialog.EndDialog(0);
            break;
        }
        if (cancel.Requested()) {
            // Taken before OnCancel, so that one request cancels once and later waits do not
            // return at once because of it.
            cancel.Consume();
            box->OnCancel();
            continue;
        }
        const std::int64_t waited = bus.Clock().NowMs() - start;
        if (request.waitTimeoutMs && waited >= *request.waitTimeoutMs) {
            std::ostringstream text;
            // Dividing by 1000.0 keeps fractions: 1500 ms is shown as "1.5 s".
            text << "no suitable board within " << *request.waitTimeoutMs / 1000.0
                 << " s; giving up";
            // Nothing was written and no one cancelled: that is no success. A board refused
            // earlier keeps its code; the run ends with that failure.
            if (LastFailureCode == 0) {
                LastFailureCode = 1;
            }
            if (json) {
                json->Failure(CorvaneException(LastFailureCode, __FILE__,
                                               "ConsoleFrontEnd::WaitUntilEnded", __LINE__,
                                               text.str()));
            } else {
                err_ << "corvane: " << text.str() << ".\n";
            }
            box->OnCancel();
            continue;
        }
        int slice = kWaitSliceMs;
        if (request.waitTimeoutMs) {
            // The last slice is cut to the time left: with a limit of 500 ms and 450 ms waited it
            // lasts 50 ms. It stays above zero because the check above has already handled an
            // expired limit.
            slice =
                static_cast<int>(std::min<std::int64_t>(slice, *request.waitTimeoutMs - waited));
        }
        // The same wait is measured on both clocks. If a 200 ms slice passes on the bus in 0 ms of
        // real time, 200 > 0 holds and the loop pauses for real; on a real clock the two figures
        // stay close and no pause is added.
        const auto realStart = std::chrono::steady_clock::now();
        const std::int64_t busStart = bus.Clock().NowMs();
        const bool changed = bus.WaitForDeviceChange(slice);
        const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - realStart)
                                .count();
        // Bus time ran ahead of real time: a virtual clock, which waits for nothing.
        if (!changed && bus.Clock().NowMs() - busStart > 2 * realMs) {
            cancel.WaitMs(kVirtualSliceRealMs);
        }
    }
}

// Handles link messages on this thread until `done` holds or the dialog no longer exists.
// `cancelled` belongs to the caller and is carried from the search to the send, so OnCancel is
// called at most once over both. A cancel does not end the wait by itself: the loop goes on until
// the dialog has wound down.
void ConsoleFrontEnd::WaitForLink(VettleDlgBox& send, CancelSignal& cancel, bool& cancelled,
                                  const std::function<bool()>& done)
{
    DeviceClock& clock = CurrentDeviceBus().Clock();
    while (send.Exists() && !done()) {
        if (cancel.Requested() && !cancelled) {
            cancel.Consume();
            cancelled = true;
            send.OnCancel();
        }
        // Wakes early for a message or a cancel; the slice only bounds how long `done` and
        // Exists() go unchecked.
        clock.WaitUntil(clock.NowMs() + kWaitSliceMs, [&send, &cancel] {
            return !send.Messages().Empty() || cancel.Requested();
        });
        send.ProcessLinkMessages();
    }
}

// Does what a user would do in the send dialog: waits for the search, selects a device, sends and
// exits. Each path ends in OnExit, and a missing or ambiguous device sets failure code 1.
void ConsoleFrontEnd::RunSendDialog(VettleDlgBox& send, const FrontEndRequest& request,
                                    CancelSignal& cancel)
{
    bool cancelled = false;
    WaitForLink(send, cancel, cancelled, [&send] { return !send.Searching(); });
    const auto& devices = send.Devices();
    int chosen = -1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Without --bt-device a device is taken only if it is the sole one, so two paired robots
        // are never chosen between by guesswork. With a name, the first exact match wins.
        if (request.bluetoothDevice.empty() ? devices.size() == 1
                                            : devices[i].name == request.bluetoothDevice) {
            chosen = static_cast<int>(i);
            break;
        }
    }
    // Checked before the device messages, because a search cut short may have found nothing and
    // would be reported as a missing device.
    if (cancelled) {
        send.OnExit();
        return;
    }
    if (chosen < 0) {
        std::string names;
        for (const BTDeviceEntry& device : devices) {
            names += (names.empty() ? "" : ", ") + device.name;
        }
        if (devices.empty()) {
            err_ << "corvane: no robot on USB and no paired Bluetooth device; pair the robot "
                    "or plug it in.\n";
        } else if (request.bluetoothDevice.empty()) {
            err_ << "corvane: several paired Bluetooth devices (" << names
                 << "); name one with --bt-device.\n";
        } else {
            err_ << "corvane: no paired Bluetooth device is called \"" << request.bluetoothDevice
                 << "\" (paired: " << (names.empty() ? "none" : names) << ").\n";
        }
        LastFailureCode = 1;
        send.OnExit();
        return;
    }
    send.OnSelectionChange(chosen);
    {
        const BusyScope busy({"send", "the robot may hold part of the program"});
        send.OnSend();
        WaitForLink(send, cancel, cancelled, [&send] { return !send.Busy(); });
    }
    // The wait also ends when the dialog stops existing, so a cancelled send can still be busy
    // here. That counts as a failure, unless an earlier code already says why.
    if (cancelled && LastFailureCode == 0 && send.Busy()) {
        LastFailureCode = 1;
    }
    send.OnExit();
}

// Replaces the settings window with questions, repeated until the user quits, so several robots
// can be written in one run. Values are put into the view and the dialog's handlers called
// afterwards, in the order a user's clicks and typing would cause.
void ConsoleFrontEnd::RunSettingsDialog(CCorvanev3Dlg& dialog, BTProgramDlgBox& settings,
                                        ConsolePrompt& prompt)
{
    BluetoothDialogView& view = *dialog.BluetoothView();
    if (!prompt.Interactive()) {
        err_ << "corvane: -BT asks for its settings on a terminal; run it from one.\n";
        LastFailureCode = 33;
        settings.OnCancel();
        return;
    }
    for (;;) {
        err_ << "Name: " << settings.Name() << "\n";
        // The answer is an index into the list: 0 writes, 1 edits and 2 leaves the loop.
        const int answer = prompt.Ask("Write the robot, edit the settings, or quit?",
                                      {"write", "edit", "Quit"}, 2);
        if (answer == 2) {
            break;
        }
        // The bus is not watched while a question is open, so boards plugged in or removed
        // meanwhile are taken in before the answer is acted on.
        CurrentDeviceBus().PollDeviceChanges();
        if (answer == 1) {
            view.SetChecked(BTProgramDlgBox::kEditSettings, true);
            settings.OnEditSettings();
            const std::pair<int, const char*> fields[] = {
                {BTProgramDlgBox::kPrefixEdit, "Prefix"},
                {BTProgramDlgBox::kSerialEdit, "Serial"},
                {BTProgramDlgBox::kSuffixEdit, "Suffix"},
            };
            for (const auto& [control, label] : fields) {
                const auto text =
                    prompt.AskText(std::string(label) + " [" + view.GetText(control) + "]:");
                // No answer or an empty one keeps the value shown in brackets.
                if (text && !text->empty()) {
                    view.SetText(control, *text);
                }
            }
            // The key is asked without echo and never shown.
            if (const auto key = prompt.AskText("Key (Enter keeps it):", true);
                key && !key->empty()) {
                view.SetText(BTProgramDlgBox::kKeyEdit, *key);
            }
            // Called once after all fields, while the edit box is still checked; unchecking it and
            // calling OnEditSettings again then closes the edit.
            settings.OnEditChange();
            view.SetChecked(BTProgramDlgBox::kEditSettings, false);
            settings.OnEditSettings();
            continue;
        }
        settings.OnSetDetails();
    }
    settings.OnCancel();
}

// Asks for the name and, if wanted, the keys, then applies them in a single attempt. Unlike the
// settings dialog it does not loop, so a failure ends the run with code 6.
void ConsoleFrontEnd::RunRenameDialog(CCorvanev3Dlg& dialog, PVRenameDlgBox& rename,
                                      ConsolePrompt& prompt)
{
    BluetoothDialogView& view = *dialog.BluetoothView();
    if (!prompt.Interactive()) {
        err_ << "corvane: -pvrename asks for the new name on a terminal; run it from one.\n";
        LastFailureCode = 33;
        rename.OnCancel();
        return;
    }
    const auto name = prompt.AskText("New name [" + rename.Name() + "]:");
    if (name && !name->empty()) {
        view.SetText(PVRenameDlgBox::kNameEdit, *name);
        rename.OnNameChange();
    }
    const bool changeKey = prompt.Ask("Change the key as well?", {"yes", "No"}, 1) == 0;
    // The check box means the opposite of the question: answering "yes" (index 0) unchecks it.
    // OnKeepKey runs before the key fields are filled, as it would after a click.
    view.SetChecked(PVRenameDlgBox::kKeepKey, !changeKey);
    rename.OnKeepKey();
    if (changeKey) {
        const std::pair<int, const char*> keys[] = {
            {PVRenameDlgBox::kCurrentKeyEdit, "Current key:"},
            {PVRenameDlgBox::kNewKeyEdit, "New key:"},
            {PVRenameDlgBox::kNewKeyAgainEdit, "New key again:"},
        };
        for (const auto& [control, label] : keys) {
            // Without an answer the field is set to empty text, so nothing it held before is used
            // as a key.
            view.SetText(control, prompt.AskText(label, true).value_or(""));
        }
    }
    rename.OnSetDetails();
    // The status text is the only sign of success read here, so it must match the dialog's wording
    // exactly; changing it there alone would turn each success into code 6. It is read before
    // OnCancel closes the dialog.
    if (view.GetText(PVRenameDlgBox::kStatus) != "COMPLETE! OK.") {
        LastFailureCode = 6;
    }
    rename.OnCancel();
}

// Reached when the request would need the real window. It only prints the first board, the reason
// and the options that work here, and leaves LastFailureCode as it was.
void ConsoleFrontEnd::ExplainInteractive(CCorvanev3Dlg& dialog, const std::string& noWindowReason)
{
    const USBDevice* board = dialog.Scheduler().FirstDevice();
    err_ << "Board: " << (board ? board->Info().description : std::string("none attached")) << "\n"
         << "corvane: "
         << (noWindowReason.empty() ? std::string("the window is not part of this build")
                                     : "the window is not shown: " + noWindowReason)
         << "; name a program file to write it, or use --read FILE, --erase or --list (see "
            "'corvane --help').\n";
}
