/*
 * Builds the widgets of the Bluetooth settings window and forwards their events to the dialog's
 * behaviour. The constructor registers widgets under the control numbers through which the
 * behaviour reads and changes them. An event goes through Run, which drops it once the window is
 * destroyed, and then through Settings, which looks the behaviour up afresh. No pointer to the
 * behaviour is kept, since it may not exist yet while the widgets are built.
 */
#include "gui/BTProgramDlgWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialog/BTProgramDlgBox.h"
#include "Dialog/CCorvanev3Dlg.h"

BTProgramDlgWindow::BTProgramDlgWindow(CCorvanev3Dlg& behaviour, Runner run)
    : RobotSettingsWindow("BTProgramDlgBox", behaviour, std::move(run))
{
    setWindowTitle(BTProgramDlgBox::kCaption);
    auto* settings = new QGroupBox("Settings", this);
    auto* grid = new QGridLayout(settings);
    const struct {
        const char* label;
        int control;
        EditKind kind;
    } edits[] = {
        {"Prefix:", BTProgramDlgBox::kPrefixEdit, EditKind::Text},
        {"Serial:", BTProgramDlgBox::kSerialEdit, EditKind::Digits},
        {"Suffix:", BTProgramDlgBox::kSuffixEdit, EditKind::Text},
        {"Key:", BTProgramDlgBox::kKeyEdit, EditKind::SecretText},
    };
    int row = 0;
    for (const auto& edit : edits) {
        QLineEdit* field = AddEdit(*grid, row++, edit.label, edit.control, edit.kind);
        // textEdited fires for typing only, not for setText, so text that the behaviour writes
        // into a field doesn't call OnEditChange again.
        connect(field, &QLineEdit::textEdited, this, [this] {
            Run([this] {
                if (BTProgramDlgBox* dialog = Settings()) {
                    dialog->OnEditChange();
                }
            });
        });
    }
    auto* editSettings =
        Add(BTProgramDlgBox::kEditSettings, new QCheckBox("Edit Settings", settings));
    connect(editSettings, &QCheckBox::clicked, this, [this] {
        Run([this] {
            if (BTProgramDlgBox* dialog = Settings()) {
                dialog->OnEditSettings();
            }
        });
    });
    grid->addWidget(editSettings, row++, 1);
    // The row isn't advanced here, so label and name share one: the edits take rows 0 to 3, the
    // check box 4 and the name 5.
    grid->addWidget(new QLabel("Name:", settings), row, 0);
    grid->addWidget(AddStatic(BTProgramDlgBox::kNameText, "Name"), row, 1);

    auto* program = new QGroupBox("Program", this);
    auto* programLayout = new QGridLayout(program);
    QPushButton* set = AddSetButton(BTProgramDlgBox::kSetButton);
    connect(set, &QPushButton::clicked, this, [this] {
        Run([this] {
            if (BTProgramDlgBox* dialog = Settings()) {
                dialog->OnSetDetails();
            }
        });
    });
    programLayout->addWidget(set, 0, 0, 1, 2);
    programLayout->addWidget(new QLabel("Status", program), 1, 0);
    programLayout->addWidget(AddStatic(BTProgramDlgBox::kStatus, ""), 1, 1);
    programLayout->addWidget(Add(BTProgramDlgBox::kProgress, ProgressWidget()), 2, 0, 1, 2);
    programLayout->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settings);
    layout->addWidget(program);
    setMinimumWidth(420);
}

BTProgramDlgBox* BTProgramDlgWindow::Settings() const
{
    // The destroyed test comes first, so a closed window no longer asks the main behaviour for its
    // dialog. Callers must handle null.
    return Destroyed() ? nullptr : behaviour_.BluetoothSettingsDialog();
}

RobotSettingsDialog* BTProgramDlgWindow::Dialog() const
{
    return Settings();
}
