/*
 * Names a series of robots over the bus: it composes a name from the stored settings, writes name
 * and key to the connected robot, reads both back and moves on to the next serial number. The
 * members mirror the controls; ReadControls and ShowValues carry values between the two, and
 * SaveSettings puts them into the profile. name_ is derived, so it has to be composed again after
 * any change of prefix, serial or suffix.
 */
#include "Dialog/BTProgramDlgBox.h"

#include <cstdio>
#include <cstdlib>

#include "ApplicationProfile.h"
#include "Dialog/BluetoothDialogView.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/USBDevice.h"

BTProgramDlgBox::BTProgramDlgBox(CCorvanev3Dlg& window, BluetoothDialogView& view)
    : RobotSettingsDialog(window, view, kStatus, kSetButton, kSteps)
{
}

std::string BTProgramDlgBox::ComposeName(const std::string& prefix, int serial,
                                         const std::string& suffix)
{
    // The widest int takes 11 characters plus the terminator, so 16 are enough. "PV", 1500 and an
    // empty suffix give "PV01500"; serials above 99999 simply get longer.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05i", serial);
    return prefix + digits + suffix;
}

void BTProgramDlgBox::OnInitDialog()
{
    InitCommon();
    const ApplicationProfile& profile = CurrentProfile();
    prefix_ = profile.GetString(kSection, "Prefix", "PV");
    serial_ = profile.GetInt32(kSection, "Serial", 1500);
    suffix_ = profile.GetString(kSection, "Suffix", "");
    key_ = profile.GetString(kSection, "Key", "");
    name_ = ComposeName(prefix_, serial_, suffix_);
    view_.SetChecked(kEditSettings, false);
    ShowValues();
    scheduler_.Enumerate(false);
    EnableControls();
    SetConnectionStatus();
    UpdateCaption();
    view_.ShowWindow(true);
}

void BTProgramDlgBox::ShowValues()
{
    view_.SetText(kPrefixEdit, prefix_);
    view_.SetText(kSerialEdit, std::to_string(serial_));
    view_.SetText(kSuffixEdit, suffix_);
    view_.SetText(kKeyEdit, key_);
    view_.SetText(kNameText, name_);
}

void BTProgramDlgBox::ReadControls()
{
    prefix_ = view_.GetText(kPrefixEdit);
    // Text that does not start with a number reads as serial 0.
    serial_ = static_cast<int>(std::strtol(view_.GetText(kSerialEdit).c_str(), nullptr, 10));
    suffix_ = view_.GetText(kSuffixEdit);
    key_ = view_.GetText(kKeyEdit);
}

void BTProgramDlgBox::SaveSettings()
{
    ApplicationProfile& profile = CurrentProfile();
    profile.Write(kSection, "Prefix", prefix_);
    profile.WriteInt(kSection, "Serial", serial_);
    profile.Write(kSection, "Suffix", suffix_);
    profile.Write(kSection, "Key", key_);
}

void BTProgramDlgBox::UpdateCaption()
{
    USBDevice* robot = Robot();
    view_.SetCaption(robot ? std::string(kCaption) + " (" + robot->GetBluetoothName() + ")"
                           : std::string(kCaption));
}

void BTProgramDlgBox::EnableControls()
{
    // Editing and writing exclude each other: the four edits need the box ticked, the Set button
    // needs it clear, and both need a robot.
    const bool edit = view_.IsChecked(kEditSettings);
    const bool robot = Robot() != nullptr;
    for (const int control : {kPrefixEdit, kSerialEdit, kSuffixEdit, kKeyEdit}) {
        view_.SetEnabled(control, robot && edit);
    }
    view_.SetEnabled(kSetButton, !edit && robot);
}

void BTProgramDlgBox::OnEditSettings()
{
    ReadControls();
    FreshCheck();
    EnableControls();
    SetConnectionStatus();
}

void BTProgramDlgBox::OnEditChange()
{
    ReadControls();
    // Each change is stored at once, so there is no separate save step to forget.
    SaveSettings();
    name_ = ComposeName(prefix_, serial_, suffix_);
    view_.SetText(kNameText, name_);
    SetNameStatus(name_);
}

void BTProgramDlgBox::OnSetDetails()
{
    USBDevice* robot = RobotToWrite(name_);
    if (!robot) {
        return;
    }
    SetStatus("WRITING NAME AND KEY...");
    // The controls stay locked during the write and its pauses; EnableControls at the end sets
    // them again from the check box and the robot.
    for (const int control : {kPrefixEdit, kSerialEdit, kSuffixEdit, kKeyEdit, kSetButton}) {
        view_.SetEnabled(control, false);
    }
    StartProgress();
    ReadControls();
    name_ = ComposeName(prefix_, serial_, suffix_);
    bool written = false;
    try {
        written = WriteRobot(*robot);
    } catch (const CorvaneException&) {
        // The robot went away in the middle: the sequence failed like a wrong read-back.
        view_.SetProgressError(true);
    }
    if (written) {
        // The serial number moves on only after a verified write, so a robot that failed is tried
        // again under the same name. After "PV01500" was written, "PV01501" is shown and stored.
        ++serial_;
        SaveSettings();
        name_ = ComposeName(prefix_, serial_, suffix_);
        ShowValues();
    }
    // WriteRobot makes four steps when it runs through; this is the fifth of kSteps.
    Step();
    UpdateCaption();
    scheduler_.Enumerate(false);
    EnableControls();
    SetStatus(written ? "COMPLETE! Please connect a new buggy." : kError);
}

bool BTProgramDlgBox::WriteRobot(USBDevice& robot)
{
    robot.SetBluetoothName(name_);
    Step();
    Sleep(1000);
    robot.SetBluetoothKey(key_);
    Step();
    Sleep(3000);
    SetStatus(kVerifying);
    Sleep(2000);
    const std::string name = robot.GetBluetoothName();
    Step();
    Sleep(1000);
    const std::string key = robot.GetBluetoothKey();
    Step();
    // Name and key must both come back exactly as written; a difference in either one fails the
    // robot.
    if (name != name_ || key != key_) {
        view_.SetProgressError(true);
        return false;
    }
    return true;
}
