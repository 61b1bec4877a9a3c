/*
 * Builds a small dialog with a fixed text and a Cancel button, and shows or hides it on request.
 * Both dismissal handlers just run the callback given to the constructor and leave the window up,
 * so it goes when ShowCentred(false) is called.
 */
#include "gui/WaitBoxWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/BoardArtwork.h"

WaitBoxWindow::WaitBoxWindow(std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), onCancel_(std::move(onCancel))
{
    setWindowTitle("Dialog");
    setObjectName("NoGuiDlgBox");
    auto* icon = new QLabel(this);
    icon->setPixmap(BoardArtwork::Picture(BoardArtwork::kAppIcon, QSize(48, 48)));
    auto* heading = new QLabel("No device detected.", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel("Please plug in your device or press the reset button.", this);
    hint->setAlignment(Qt::AlignCenter);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &WaitBoxWindow::reject);

    auto* texts = new QVBoxLayout;
    texts->addWidget(heading);
    texts->addWidget(hint);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel);
    bottom->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
}

void WaitBoxWindow::ShowCentred(bool visible)
{
    if (!visible) {
        hide();
        return;
    }
    // Settles the size first, since the centring below uses rect(), which could otherwise still
    // hold an earlier size.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // With an available area centred on (960, 520) and a 300 by 120 box, rect().center() is
        // (149, 59), so the top left corner goes to (811, 461).
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

// Does not call QDialog::reject, which would hide the dialog.
void WaitBoxWindow::reject()
{
    onCancel_();
}

void WaitBoxWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    onCancel_();
}
