/*
 * Supplies the building blocks of the robot naming windows: labelled edits, the Set button and
 * wrapped text labels, each registered under its control id with Add. Closing is passed on to
 * whatever behaviour the derived window returns from Dialog.
 */
#include "gui/RobotSettingsWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "Dialog/RobotSettingsDialog.h"

RobotSettingsWindow::RobotSettingsWindow(const char* objectName, CCorvanev3Dlg& behaviour,
                                         Runner run)
    : BluetoothDialogWindow(objectName, std::move(run)), behaviour_(behaviour)
{
}

void RobotSettingsWindow::OnClose()
{
    // Dialog is null once the behaviour has closed, so a late close request does nothing.
    if (RobotSettingsDialog* dialog = Dialog()) {
        dialog->OnCancel();
    }
}

QLineEdit* RobotSettingsWindow::AddEdit(QGridLayout& grid, int row, const char* label, int control,
                                        EditKind kind)
{
    auto* edit = Add(control, new QLineEdit(this));
    // The pattern also accepts an empty edit, so digits-only does not mean filled in. The edit is
    // the validator's parent and deletes it.
    if (kind == EditKind::Digits || kind == EditKind::SecretDigits) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    }
    if (kind == EditKind::SecretText || kind == EditKind::SecretDigits) {
        edit->setEchoMode(QLineEdit::Password);
    }
    auto* caption = new QLabel(label, this);
    caption->setBuddy(edit);
    grid.addWidget(caption, row, 0);
    grid.addWidget(edit, row, 1);
    return edit;
}

QPushButton* RobotSettingsWindow::AddSetButton(int control)
{
    auto* button = Add(control, new QPushButton("Set Bluetooth Details", this));
    // Enter in the window presses this button.
    button->setDefault(true);
    return button;
}

QLabel* RobotSettingsWindow::AddStatic(int control, const char* text)
{
    auto* label = Add(control, new QLabel(text, this));
    label->setWordWrap(true);
    return label;
}
