#pragma once

#include <string>

#include "USB/USBScheduler.h"

class BluetoothDialogView;
class CCorvanev3Dlg;
class USBDevice;

// What the two robot naming dialogs (BTProgramDlgBox, PVRenameDlgBox) share: their own copy of
// the main window's scheduler, the robot on USB (the first listed board when it is of kind 14),
// the status line, the name-length rule and the way they close (which ends the program). They
// talk to the robot's USB bootloader only, never over Bluetooth.
class RobotSettingsDialog {
public:
    static constexpr int kRobotKind = 14;
    // A name of this many characters or more is refused.
    static constexpr std::size_t kNameLimit = 16;
    static constexpr const char* kConnected =
        "CONNECTED - Click 'Set Bluetooth Details' to continue.";
    static constexpr const char* kDisconnected =
        "DISCONNECTED - Connect a buggy and press the reset button.";
    static constexpr const char* kTooLong = "Name is too long. Must be less than 15 characters.";
    static constexpr const char* kNameOk = "Name is OK.";
    static constexpr const char* kError = "ERROR! Please try again.";
    static constexpr const char* kVerifying = "VERIFYING...";
    static constexpr const char* kButtonTip =
        "Begin programming the device with the above settings.";

    RobotSettingsDialog(CCorvanev3Dlg& window, BluetoothDialogView& view, int statusControl,
                        int buttonControl, int progressSteps);
    virtual ~RobotSettingsDialog() = default;
    RobotSettingsDialog(const RobotSettingsDialog&) = delete;
    RobotSettingsDialog& operator=(const RobotSettingsDialog&) = delete;

    // A device-change notification: fresh check, caption, controls, status.
    void OnDeviceChange();
    // Cancel or the close box: the board's program starts and the program ends.
    void OnCancel();
    bool Exists() const { return exists_; }

    // Whether `name` is short enough; counts characters, not bytes.
    static bool NameFits(const std::string& name);

protected:
    // The robot, when the first listed board is one.
    USBDevice* Robot() const;
    // The start of "Set Bluetooth Details": checks `name`'s length and looks for the robot again;
    // the robot, or nullptr after showing why nothing can be written.
    USBDevice* RobotToWrite(const std::string& name);
    // Destroys the listed drivers and enumerates again.
    void FreshCheck();
    // Copies the main window's scheduler and the progress step; sets the button's tooltip.
    void InitCommon();
    void SetStatus(const std::string& text);
    void SetConnectionStatus();
    // "Name is OK." or the too-long text for `name`.
    void SetNameStatus(const std::string& name);
    // The progress bar at the start of a write sequence.
    void StartProgress();
    void Step();
    // The write sequence's pauses: the window keeps handling its events meanwhile (the window's
    // own operations refuse to start while this one runs).
    void Sleep(int milliseconds);

    virtual void UpdateCaption() = 0;
    virtual void EnableControls() = 0;

    CCorvanev3Dlg& window_;
    BluetoothDialogView& view_;
    USBScheduler scheduler_;

private:
    int statusControl_;
    int buttonControl_;
    int progressSteps_;
    bool exists_ = true;
};
