/*
 * Supplies what the robot settings dialogs share: finding the robot, checking a name's length,
 * showing status and moving the progress bar. It works on its own scheduler, which InitCommon
 * fills from the main window's, so a derived dialog calls that first. After a device change it
 * searches again and then has the derived dialog refresh itself through UpdateCaption and
 * EnableControls.
 */
#include "Dialog/RobotSettingsDialog.h"

#include "Dialog/BluetoothDialogView.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "USB/framework/USBDevice.h"
#include "scripts/Utf8.h"

RobotSettingsDialog::RobotSettingsDialog(CCorvanev3Dlg& window, BluetoothDialogView& view,
                                         int statusControl, int buttonControl, int progressSteps)
    : window_(window),
      view_(view),
      scheduler_(window.Scheduler().ProbeOrder()),
      statusControl_(statusControl),
      buttonControl_(buttonControl),
      progressSteps_(progressSteps)
{
}

bool RobotSettingsDialog::NameFits(const std::string& name)
{
    // Counts decoded characters rather than bytes, so a two-byte é counts once. The limit is
    // exclusive: a name of exactly kNameLimit characters is refused.
    return Utf8::Decode(name).size() < kNameLimit;
}

void RobotSettingsDialog::InitCommon()
{
    view_.ProgressBar().SetStep(1);
    view_.SetTooltip(buttonControl_, kButtonTip);
    scheduler_.CopyFrom(window_.Scheduler());
}

USBDevice* RobotSettingsDialog::Robot() const
{
    USBDevice* first = scheduler_.FirstDevice();
    // Only the first device is looked at, so a robot listed behind another device is not found.
    return first && first->Info().kind == kRobotKind ? first : nullptr;
}

USBDevice* RobotSettingsDialog::RobotToWrite(const std::string& name)
{
    // The name is checked before the search, so a long one is refused without touching the
    // devices. Both failures set the status, and a caller only has to stop on null.
    if (!NameFits(name)) {
        SetStatus(kTooLong);
        return nullptr;
    }
    scheduler_.Enumerate(false);
    USBDevice* robot = Robot();
    if (!robot) {
        SetStatus(kError);
    }
    return robot;
}

void RobotSettingsDialog::FreshCheck()
{
    // Ask Robot() again after this instead of keeping a pointer from before.
    scheduler_.ClearDevices();
    scheduler_.Enumerate(true);
}

void RobotSettingsDialog::SetStatus(const std::string& text)
{
    view_.SetText(statusControl_, text);
}

void RobotSettingsDialog::SetConnectionStatus()
{
    SetStatus(Robot() ? kConnected : kDisconnected);
}

void RobotSettingsDialog::SetNameStatus(const std::string& name)
{
    SetStatus(NameFits(name) ? kNameOk : kTooLong);
}

void RobotSettingsDialog::StartProgress()
{
    view_.SetProgressError(false);
    // One unit per step: with progressSteps_ at 9, the ninth Step fills the bar.
    view_.ProgressBar().SetRange(0, progressSteps_);
    view_.ProgressBar().SetStep(1);
    view_.ProgressBar().SetPos(0);
}

void RobotSettingsDialog::Step()
{
    view_.ProgressBar().Step();
}

void RobotSettingsDialog::Sleep(int milliseconds)
{
    view_.PumpWait(milliseconds);
}

void RobotSettingsDialog::OnDeviceChange()
{
    if (!exists_) {
        return;
    }
    // The search comes first because the three calls below show its result.
    FreshCheck();
    UpdateCaption();
    EnableControls();
    SetConnectionStatus();
}

void RobotSettingsDialog::OnCancel()
{
    if (!exists_) {
        return;
    }
    window_.OnBnClickedBtnExecute();
    window_.PumpWait(1000);
    window_.EndDialog(0);
    // From here on, device changes and a second cancel return at once.
    exists_ = false;
    view_.DestroyWindow();
}
