#pragma once

#include "gui/RobotSettingsWindow.h"

class PVRenameDlgBox;

// The window of the robot rename dialog (PVRenameDlgBox, -pvrename): the new name, the current
// and the new key (typed twice; only while "Don't change the key" is unchecked), the name, "Set
// Bluetooth Details", the status line, the progress and the note on the name's slow update.
class PVRenameDlgWindow : public RobotSettingsWindow {
    Q_OBJECT
public:
    PVRenameDlgWindow(CCorvanev3Dlg& behaviour, Runner run);

protected:
    RobotSettingsDialog* Dialog() const override;

private:
    PVRenameDlgBox* Rename() const;
};
