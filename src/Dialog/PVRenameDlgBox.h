#pragma once

#include <string>

#include "Dialog/RobotSettingsDialog.h"

// The robot rename dialog ("Pacer Vettle Bluetooth Settings", -pvrename): renames one robot
// and, when asked, changes its key after checking the current one. The robot's key is read from
// it but never shown or logged.
class PVRenameDlgBox : public RobotSettingsDialog {
public:
    enum Control {
        kNameEdit = 1084,
        kCurrentKeyEdit = 1085,
        kKeepKey = 1086,
        kSetButton = 1087,
        kStatus = 1088,
        kProgress = 1089,
        kNameText = 1090,
        kNewKeyEdit = 1091,
        kNewKeyAgainEdit = 1092,
    };
    static constexpr const char* kCaption = "Pacer Vettle Bluetooth Settings";
    static constexpr int kSteps = 9;
    static constexpr std::size_t kKeyLength = 4;

    PVRenameDlgBox(CCorvanev3Dlg& window, BluetoothDialogView& view);

    void OnInitDialog();
    // The "Don't change the key" check box.
    void OnKeepKey();
    // A change in the name edit.
    void OnNameChange();
    // "Set Bluetooth Details".
    void OnSetDetails();

    const std::string& Name() const { return name_; }

private:
    void UpdateCaption() override;
    void EnableControls() override;
    // The status text of the first key check that fails; empty when they pass.
    std::string CheckKeys() const;
    bool WriteRobot(USBDevice& robot, bool changeKey);

    std::string name_;
    std::string robotKey_;
};
