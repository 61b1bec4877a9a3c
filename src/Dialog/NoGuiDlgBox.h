#pragma once

#include "Dialog/WaitingDialog.h"

class CCorvanev3Dlg;
class MainWindowView;

// The wait box of the unattended run: "No device detected." with a Cancel button. Each device
// change makes one attempt of the main window; Cancel ends the run. Once destroyed it ignores
// everything.
class NoGuiDlgBox : public WaitingDialog {
public:
    NoGuiDlgBox(CCorvanev3Dlg& window, MainWindowView& view);

    // Makes the first attempt.
    void OnInitDialog();
    // A device-change notification while the box waits.
    void OnDeviceChange();
    // The Cancel button, or closing the box.
    void OnCancel();

    void Show() override;
    void Hide() override;
    bool Visible() const { return visible_; }
    void Destroy();
    bool Exists() const { return exists_; }

private:
    CCorvanev3Dlg& window_;
    MainWindowView& view_;
    bool visible_ = false;
    bool exists_ = true;
};
