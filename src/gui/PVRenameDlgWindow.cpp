/*
 * Builds the robot rename form and turns the user's actions in it into calls on the rename
 * behaviour. The name edit, the key check box and the Set button each hand a small function to
 * Run, which looks the behaviour up through Rename and calls its handler. The key edits have no
 * handler here; they are only registered under their control ids, like the other controls.
 */
#include "gui/PVRenameDlgWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/PVRenameDlgBox.h"

PVRenameDlgWindow::PVRenameDlgWindow(CCorvanev3Dlg& behaviour, Runner run)
    : RobotSettingsWindow("PVRenameDlgBox", behaviour, std::move(run))
{
    setWindowTitle(PVRenameDlgBox::kCaption);
    auto* grid = new QGridLayout;
    QLineEdit* name = AddEdit(*grid, 0, "Name:", PVRenameDlgBox::kNameEdit, EditKind::Text);
    // textEdited fires for typing only, not for setText, so a name put in by code does not come
    // back as a user change.
    connect(name, &QLineEdit::textEdited, this, [this] {
        Run([this] {
            if (PVRenameDlgBox* dialog = Rename()) {
                dialog->OnNameChange();
            }
        });
    });
    auto* keepKey = Add(PVRenameDlgBox::kKeepKey, new QCheckBox("Don't change the key", this));
    // Set before the connection, and setChecked does not emit clicked anyway, so the starting
    // state never calls OnKeepKey.
    keepKey->setChecked(true);
    connect(keepKey, &QCheckBox::clicked, this, [this] {
        Run([this] {
            if (PVRenameDlgBox* dialog = Rename()) {
                dialog->OnKeepKey();
            }
        });
    });
    grid->addWidget(keepKey, 1, 1);
    AddEdit(*grid, 2, "Current Key:", PVRenameDlgBox::kCurrentKeyEdit, EditKind::SecretDigits);
    AddEdit(*grid, 3, "New Key:", PVRenameDlgBox::kNewKeyEdit, EditKind::SecretDigits);
    AddEdit(*grid, 4, "New Key Again:", PVRenameDlgBox::kNewKeyAgainEdit, EditKind::SecretDigits);
    grid->addWidget(new QLabel("Name:", this), 5, 0);
    grid->addWidget(AddStatic(PVRenameDlgBox::kNameText, "Name"), 5, 1);
    QPushButton* set = AddSetButton(PVRenameDlgBox::kSetButton);
    connect(set, &QPushButton::clicked, this, [this] {
        Run([this] {
            if (PVRenameDlgBox* dialog = Rename()) {
                dialog->OnSetDetails();
            }
        });
    });
    grid->addWidget(set, 6, 0, 1, 2);
    grid->addWidget(new QLabel("Status", this), 7, 0);
    grid->addWidget(AddStatic(PVRenameDlgBox::kStatus, ""), 7, 1);
    grid->addWidget(Add(PVRenameDlgBox::kProgress, ProgressWidget()), 8, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* note = new QLabel(
        "Note: It can take several minutes for Windows up update itself with the new name.", this);
    note->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note);
    setMinimumWidth(420);
}

PVRenameDlgBox* PVRenameDlgWindow::Rename() const
{
    // Looked up at each use and never stored: once the window counts as destroyed the result is
    // null, and the handlers above then do nothing.
    return Destroyed() ? nullptr : behaviour_.RenameDialog();
}

RobotSettingsDialog* PVRenameDlgWindow::Dialog() const
{
    return Rename();
}
