#include "console/ConsoleBluetoothDialog.h"

#include <ostream>

#include "Dialog/COutputLog.h"
#include "USB/DeviceBus.h"

ConsoleBluetoothDialog::ConsoleBluetoothDialog(std::ostream& out, std::ostream& err,
                                               bool progressBar, int statusControl)
    : out_(out), err_(err), progress_(err, progressBar), statusControl_(statusControl)
{
}

std::unique_ptr<BluetoothDialogView> ConsoleBluetoothDialog::ForResource(std::ostream& out,
                                                                         std::ostream& err,
                                                                         bool progressBar,
                                                                         int resource)
{
    // The status lines of the two naming dialogs; the send dialog has a log instead.
    const int status = resource == 207 ? 1068 : resource == 224 ? 1088 : 0;
    return std::make_unique<ConsoleBluetoothDialog>(out, err, progressBar, status);
}

void ConsoleBluetoothDialog::SetCaption(const std::string& caption)
{
    if (caption != Caption()) {
        progress_.Clear();
        err_ << caption << '\n' << std::flush;
    }
    BluetoothDialogState::SetCaption(caption);
}

void ConsoleBluetoothDialog::SetText(int control, const std::string& text)
{
    if (control == statusControl_ && statusControl_ != 0 && text != GetText(control)) {
        progress_.Clear();
        err_ << "Status: " << text << '\n' << std::flush;
    }
    BluetoothDialogState::SetText(control, text);
}

void ConsoleBluetoothDialog::AppendLogText(const std::string& text)
{
    progress_.Clear();
    out_ << COutputLog::LinuxLineEnds(text) << std::flush;
}

void ConsoleBluetoothDialog::PumpWait(int milliseconds)
{
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}
