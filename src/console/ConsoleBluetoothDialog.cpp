#include "console/ConsoleBluetoothDialog.h"

#include <ostream>

#include "USB/framework/DeviceBus.h"
#include "console/JsonEvents.h"
#include "console/ProgressDisplay.h"

ConsoleBluetoothDialog::ConsoleBluetoothDialog(std::ostream& err, ProgressDisplay& display,
                                               JsonEvents* json, int statusControl)
    : err_(err),
      display_(display),
      json_(json),
      tracker_(display),
      statusControl_(statusControl)
{
}

std::unique_ptr<BluetoothDialogView> ConsoleBluetoothDialog::ForResource(
    std::ostream& err, ProgressDisplay& display, JsonEvents* json, int resource)
{
    // The status lines of the two naming dialogs; the send dialog has a log instead.
    const int status = resource == 207 ? 1068 : resource == 224 ? 1088 : 0;
    return std::make_unique<ConsoleBluetoothDialog>(err, display, json, status);
}

void ConsoleBluetoothDialog::Say(const std::string& text)
{
    if (json_) {
        json_->Message(text);
        return;
    }
    display_.Clear();
    err_ << text << '\n' << std::flush;
}

void ConsoleBluetoothDialog::SetCaption(const std::string& caption)
{
    if (caption != Caption()) {
        Say(caption);
    }
    BluetoothDialogState::SetCaption(caption);
}

void ConsoleBluetoothDialog::SetText(int control, const std::string& text)
{
    if (control == statusControl_ && statusControl_ != 0 && text != GetText(control)) {
        Say("Status: " + text);
    }
    BluetoothDialogState::SetText(control, text);
}

void ConsoleBluetoothDialog::AppendLogText(const std::string& text)
{
    if (json_) {
        json_->Log(text);
        return;
    }
    // The log line goes to standard output next (the main log's echo); the bar must not be in
    // its way.
    display_.Clear();
}

void ConsoleBluetoothDialog::PumpWait(int milliseconds)
{
    CurrentDeviceBus().Clock().SleepMs(milliseconds);
}
