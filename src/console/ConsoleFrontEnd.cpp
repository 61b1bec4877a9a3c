#include "console/ConsoleFrontEnd.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <ostream>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "USB/CorvaneException.h"
#include "USB/DeviceBus.h"
#include "USB/DeviceKinds.h"
#include "USB/WarningList.h"
#include "console/CancelSignal.h"
#include "console/ConsoleView.h"
#include "console/JsonEvents.h"

namespace {

// How long one wait for a device change lasts before Cancel and the time-out are looked at.
constexpr int kWaitSliceMs = 200;
// Real time a wait takes at least when the bus runs on virtual time, so that waiting for
// Cancel does not spin the processor.
constexpr int kVirtualSliceRealMs = 10;
// Exit code when the console itself fails (software error, as sysexits.h names it).
constexpr int kInternalError = 70;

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

// What a first signal says while the job works on the board.
const char* BusyText(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return "corvane: interrupted; the read under way is being finished. Interrupt again "
                   "to abort it.\n";
        case FrontEndRequest::Command::Erase:
            return "corvane: interrupted; the erase under way is being finished. Interrupt again "
                   "to abort it, leaving the chip half-erased.\n";
        case FrontEndRequest::Command::Run:
            break;
    }
    return "corvane: interrupted; the write under way is being finished. Interrupt again to "
           "abort it, leaving the chip half-written.\n";
}

// Marks the front end's calls into the window's behaviour as work under way.
class BusyScope {
public:
    explicit BusyScope(const char* text) { CancelSignal::SetBusyText(text); }
    ~BusyScope() { CancelSignal::SetBusyText(nullptr); }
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
    const bool terminalIn = isatty(STDIN_FILENO) == 1;
    const bool terminalErr = isatty(STDERR_FILENO) == 1;
    return ConsoleFrontEnd(out, err, terminalIn && terminalErr ? STDIN_FILENO : -1, terminalErr);
}

int ConsoleFrontEnd::Run(const FrontEndRequest& request)
{
    std::optional<JsonEvents> json;
    if (request.json) {
        json.emplace(out_);
    }
    try {
        CancelSignal cancel(progressBar_);
        return RunWindow(request, cancel, json ? &*json : nullptr);
    } catch (const std::exception& error) {
        err_ << "corvane: " << error.what() << "\n";
        return kInternalError;
    }
}

int ConsoleFrontEnd::RunWindow(const FrontEndRequest& request, CancelSignal& cancel,
                               JsonEvents* json)
{
    ConsoleView view(err_,
                     {.inputFd = inputFd_,
                      .progressBar = progressBar_,
                      .verbose = request.verbose,
                      .json = json},
                     cancel);
    CCorvanev3Dlg dialog(request.switches, request.arguments, view, json ? nullptr : &out_);
    dialog.SetUnattendedJob(JobOf(request.command), request.readFile);
    dialog.SetReadSize(request.readSize);
    dialog.SetVerify(request.verify);
    const char* busyText = BusyText(request.command);
    const auto subscription = CurrentDeviceBus().SubscribeDeviceChanges([&dialog, busyText] {
        if (NoGuiDlgBox* box = dialog.WaitBox()) {
            const BusyScope busy(busyText);
            box->OnDeviceChange();
        }
    });
    {
        const BusyScope busy(busyText);
        dialog.OnInitDialog();
    }
    if (dialog.WindowShown()) {
        ExplainInteractive(dialog);
    } else {
        WaitUntilEnded(dialog, request, cancel);
    }
    const int exitCode =
        cancel.Received() != 0 ? kSignalExitBase + cancel.Received() : LastFailureCode;
    if (json) {
        ReportResult(dialog, request, exitCode, *json);
    }
    return exitCode;
}

void ConsoleFrontEnd::ReportResult(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                                   int exitCode, JsonEvents& json)
{
    for (const Warning& warning : WarningList) {
        json.Warning(warning.text, warning.code);
    }
    const int kind = dialog.FirstDeviceKind();
    const bool written = request.command == FrontEndRequest::Command::Run && dialog.FileLoaded() &&
                         exitCode == 0 && dialog.Sent();
    json.Result(exitCode, kind != kNoDeviceKind ? DeviceKindName(kind) : std::string(),
                written ? dialog.Program().TotalBytes() : 0);
}

void ConsoleFrontEnd::WaitUntilEnded(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                                     CancelSignal& cancel)
{
    DeviceBus& bus = CurrentDeviceBus();
    const std::int64_t start = bus.Clock().NowMs();
    while (!dialog.Ended()) {
        NoGuiDlgBox* box = dialog.WaitBox();
        if (!box) {
            dialog.EndDialog(0);
            break;
        }
        if (cancel.Requested()) {
            cancel.Consume();
            box->OnCancel();
            continue;
        }
        const std::int64_t waited = bus.Clock().NowMs() - start;
        if (request.waitTimeoutMs && waited >= *request.waitTimeoutMs) {
            err_ << "corvane: no suitable board within " << *request.waitTimeoutMs / 1000.0
                 << " s; giving up.\n";
            // Nothing was written and no one cancelled: that is no success.
            if (LastFailureCode == 0) {
                LastFailureCode = 1;
            }
            box->OnCancel();
            continue;
        }
        int slice = kWaitSliceMs;
        if (request.waitTimeoutMs) {
            slice =
                static_cast<int>(std::min<std::int64_t>(slice, *request.waitTimeoutMs - waited));
        }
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

void ConsoleFrontEnd::ExplainInteractive(CCorvanev3Dlg& dialog)
{
    const USBDevice* board = dialog.Scheduler().FirstDevice();
    err_ << "Board: " << (board ? board->Info().description : std::string("none attached")) << "\n"
         << "corvane: the window is not part of this build; name a program file to write it, "
            "or use --read FILE, --erase or --list (see 'corvane --help').\n";
}
