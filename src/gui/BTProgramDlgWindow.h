#pragma once

#include "gui/RobotSettingsWindow.h"

class BTProgramDlgBox;

// The window of the Bluetooth settings dialog (BTProgramDlgBox, -BT): the group "Settings" with
// prefix, serial, suffix and key (editable while "Edit Settings" is checked) and the composed
// name; the group "Program" with "Set Bluetooth Details", the status line and the progress.
class BTProgramDlgWindow : public RobotSettingsWindow {
    Q_OBJECT
public:
    BTProgramDlgWindow(CCorvanev3Dlg& behaviour, Runner run);

protected:
    RobotSettingsDialog* Dialog() const override;

private:
    BTProgramDlgBox* Settings() const;
};
