#pragma once

#include "gui/BluetoothDialogWindow.h"

class CCorvanev3Dlg;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class RobotSettingsDialog;

// What the windows of the two robot naming dialogs share (BTProgramDlgWindow,
// PVRenameDlgWindow): edits beside their labels, the "Set Bluetooth Details" default button, the
// status line; the close box and Escape are the dialog's Cancel, which ends the program.
class RobotSettingsWindow : public BluetoothDialogWindow {
    Q_OBJECT
public:
    RobotSettingsWindow(const char* objectName, CCorvanev3Dlg& behaviour, Runner run);

protected:
    // The dialog's behaviour, null once it is closed.
    virtual RobotSettingsDialog* Dialog() const = 0;
    void OnClose() override;

    // An edit beside `label` in row `row` of `grid`; keys are never shown, only typed.
    enum class EditKind { Text, Digits, SecretText, SecretDigits };
    QLineEdit* AddEdit(QGridLayout& grid, int row, const char* label, int control, EditKind kind);
    QPushButton* AddSetButton(int control);
    QLabel* AddStatic(int control, const char* text);

    CCorvanev3Dlg& behaviour_;
};
