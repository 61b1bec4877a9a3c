#pragma once

#include <string>

#include "Dialog/RobotSettingsDialog.h"

// The Bluetooth settings dialog ("Bluetooth Settings", -BT): names one robot after another as
// prefix + five-digit serial number + suffix, gives each the same key, and counts the serial
// number up after every robot. Prefix, serial, suffix and key are kept in the profile section
// "Bluetooth"; the key's default is a setting too (the delivered defaults file), and the key is
// never logged.
class BTProgramDlgBox : public RobotSettingsDialog {
public:
    enum Control {
        kPrefixEdit = 1059,
        kSerialEdit = 1060,
        kNameText = 1062,
        kProgress = 1063,
        kSetButton = 1064,
        kKeyEdit = 1065,
        kSuffixEdit = 1066,
        kEditSettings = 1067,
        kStatus = 1068,
    };
    static constexpr const char* kCaption = "Bluetooth Settings";
    static constexpr const char* kSection = "Bluetooth";
    static constexpr int kSteps = 5;

    BTProgramDlgBox(CCorvanev3Dlg& window, BluetoothDialogView& view);

    void OnInitDialog();
    // The "Edit Settings" check box.
    void OnEditSettings();
    // A change in one of the four edits.
    void OnEditChange();
    // "Set Bluetooth Details".
    void OnSetDetails();

    // prefix + serial (at least five digits) + suffix.
    static std::string ComposeName(const std::string& prefix, int serial,
                                   const std::string& suffix);

    const std::string& Name() const { return name_; }
    int Serial() const { return serial_; }

private:
    void UpdateCaption() override;
    void EnableControls() override;
    void ReadControls();
    void ShowValues();
    void SaveSettings();
    // The write-and-verify sequence; true when the robot holds the name and key.
    bool WriteRobot(USBDevice& robot);

    std::string name_;
    std::string key_;
    std::string prefix_;
    int serial_ = 0;
    std::string suffix_;
};
