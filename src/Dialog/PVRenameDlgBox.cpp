/*
 * Writes a new name, and on request a new key, to a robot and reads them back to confirm them.
 * OnSetDetails runs the job: it finds the robot, checks the typed keys, locks the controls and
 * leaves the writing to WriteRobot. UpdateCaption stores the robot's key in robotKey_, which
 * CheckKeys later compares with the typed one, so it has to run after the devices are enumerated
 * and before a key change.
 */
#include "Dialog/PVRenameDlgBox.h"

#include <algorithm>

#include "Dialog/BluetoothDialogView.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/USBDevice.h"

PVRenameDlgBox::PVRenameDlgBox(CCorvanev3Dlg& window, BluetoothDialogView& view)
    : RobotSettingsDialog(window, view, kStatus, kSetButton, kSteps)
{
}

void PVRenameDlgBox::OnInitDialog()
{
    InitCommon();
    name_ = view_.GetText(kNameEdit);
    view_.SetText(kNameText, name_);
    view_.SetChecked(kKeepKey, true);
    // Must come before the three calls below, which all depend on Robot() and so on the devices
    // the scheduler holds.
    scheduler_.Enumerate(false);
    EnableControls();
    SetConnectionStatus();
    UpdateCaption();
    view_.ShowWindow(true);
}

void PVRenameDlgBox::UpdateCaption()
{
    USBDevice* robot = Robot();
    if (!robot) {
        // Only the caption changes when no robot is found; name_, robotKey_ and the edits keep
        // their last values.
        view_.SetCaption(kCaption);
        return;
    }
    const std::string name = robot->GetBluetoothName();
    robotKey_ = robot->GetBluetoothKey();
    view_.SetCaption(std::string(kCaption) + " (" + name + ")");
    name_ = name;
    view_.SetText(kNameText, name_);
    view_.SetText(kNameEdit, name_);
}

void PVRenameDlgBox::EnableControls()
{
    const bool robot = Robot() != nullptr;
    // The key edits need both a robot and a cleared check box; the name edit needs only the robot.
    const bool keys = robot && !view_.IsChecked(kKeepKey);
    view_.SetEnabled(kNameEdit, robot);
    for (const int control : {kCurrentKeyEdit, kNewKeyEdit, kNewKeyAgainEdit}) {
        view_.SetEnabled(control, keys);
    }
    view_.SetEnabled(kSetButton, robot);
}

void PVRenameDlgBox::OnKeepKey()
{
    FreshCheck();
    EnableControls();
    SetConnectionStatus();
}

void PVRenameDlgBox::OnNameChange()
{
    name_ = view_.GetText(kNameEdit);
    view_.SetText(kNameText, name_);
    SetNameStatus(name_);
}

std::string PVRenameDlgBox::CheckKeys() const
{
    const std::string newKey = view_.GetText(kNewKeyEdit);
    // Compared with the key stored by the last UpdateCaption or successful key change, not with a
    // fresh read from the robot.
    if (view_.GetText(kCurrentKeyEdit) != robotKey_) {
        return "INCORRECT CURRENT KEY.";
    }
    if (newKey != view_.GetText(kNewKeyAgainEdit)) {
        return "NEW KEYS DON'T MATCH.";
    }
    // The key edits take digits only; a front end without such edits (the console) is held to
    // the same rule here.
    if (newKey.size() != kKeyLength ||
        !std::all_of(newKey.begin(), newKey.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return "NEW KEY MUST BE 4 DIGITS.";
    }
    return {};
}

void PVRenameDlgBox::OnSetDetails()
{
    // RobotToWrite has already set the status text when it returns null, so nothing more is
    // reported here.
    USBDevice* robot = RobotToWrite(name_);
    if (!robot) {
        return;
    }
    const bool changeKey = !view_.IsChecked(kKeepKey);
    if (changeKey) {
        if (const std::string refusal = CheckKeys(); !refusal.empty()) {
            SetStatus(refusal);
            return;
        }
    }
    SetStatus("WRITING NEW SETTINGS...");
    // Keeps the button from starting a second write while WriteRobot waits between its steps;
    // EnableControls below restores the controls.
    for (const int control :
         {kNameEdit, kCurrentKeyEdit, kNewKeyEdit, kNewKeyAgainEdit, kSetButton}) {
        view_.SetEnabled(control, false);
    }
    StartProgress();
    name_ = view_.GetText(kNameEdit);
    bool written = false;
    try {
        written = WriteRobot(*robot, changeKey);
    } catch (const CorvaneException&) {
        view_.SetProgressError(true);
    }
    if (written) {
        view_.SetText(kNameText, name_);
        for (const int control : {kCurrentKeyEdit, kNewKeyEdit, kNewKeyAgainEdit}) {
            view_.SetText(control, "");
        }
    }
    // The last of the kSteps steps: a WriteRobot that runs to its end makes 1 + 1 + 4 + 1 + 1 = 8,
    // and this is the ninth.
    Step();
    UpdateCaption();
    EnableControls();
    SetStatus(written ? "COMPLETE! OK." : kError);
}

bool PVRenameDlgBox::WriteRobot(USBDevice& robot, bool changeKey)
{
    // Copied before the waits, so that the key read back is compared with the very text that was
    // written.
    const std::string newKey = view_.GetText(kNewKeyEdit);
    robot.SetBluetoothName(name_);
    Step();
    Sleep(1000);
    if (changeKey) {
        robot.SetBluetoothKey(newKey);
    }
    Step();
    SetStatus(kVerifying);
    for (int i = 0; i < 4; ++i) {
        Sleep(1000);
        Step();
    }
    const std::string name = robot.GetBluetoothName();
    Step();
    Sleep(1000);
    const std::string key = robot.GetBluetoothKey();
    Step();
    // The key counts only when a change was asked for; with changeKey false a matching name is
    // enough.
    if (name != name_ || (changeKey && key != newKey)) {
        view_.SetProgressError(true);
        return false;
    }
    if (changeKey) {
        robotKey_ = newKey;
    }
    return true;
}
