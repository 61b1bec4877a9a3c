#include "console/ConsoleFrontEnd.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <ostream>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "USB/CorvaneException.h"
#include "USB/DeviceBus.h"
#include "console/CancelSignal.h"
#include "console/ConsoleView.h"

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
    try {
        CancelSignal cancel;
        return RunWindow(request, cancel);
    } catch (const std::exception& error) {
        err_ << "corvane: " << error.what() << "\n";
        return kInternalError;
    }
}

int ConsoleFrontEnd::RunWindow(const FrontEndRequest& request, CancelSignal& cancel)
{
    ConsoleView view(err_, inputFd_, progressBar_, cancel);
    CCorvanev3Dlg dialog(request.switches, request.arguments, view, &out_);
    dialog.SetUnattendedJob(JobOf(request.command), request.readFile);
    dialog.SetReadSize(request.readSize);
    dialog.SetVerify(request.verify);
    const auto subscription = CurrentDeviceBus().SubscribeDeviceChanges([&dialog] {
        if (NoGuiDlgBox* box = dialog.WaitBox()) {
            box->OnDeviceChange();
        }
    });
    dialog.OnInitDialog();
    if (dialog.WindowShown()) {
        ExplainInteractive(dialog);
        return LastFailureCode;
    }
    WaitUntilEnded(dialog, request, cancel);
    return LastFailureCode;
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
