#include "gui/TilecoresDebugWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "Dialog/CTilecoresDebug.h"

namespace {

// Space between the parent's frame and the dialog placed beside it.
constexpr int kBesideGap = 8;
constexpr int kCaptionRoom = 24;

}  // namespace

TilecoresDebugWindow::TilecoresDebugWindow(CTilecoresDebug& debug, QWidget* parent)
    : QDialog(parent), debug_(debug)
{
    setWindowTitle(CTilecoresDebug::kCaption);
    setObjectName("CTilecoresDebug");
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(CTilecoresDebug::kPrompt, this));
    auto addButton = [this](int control, const char* caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString("control%1").arg(control));
        connect(button, &QPushButton::clicked, this, [this, control] { Press(control); });
        buttons_[control] = button;
        return button;
    };
    for (const CTilecoresDebug::Button& command : CTilecoresDebug::Buttons()) {
        QPushButton* button = addButton(command.control, command.caption);
        // Room around the longest caption.
        button->setMinimumWidth(button->sizeHint().width() + kCaptionRoom);
        layout->addWidget(button);
    }
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(addButton(CTilecoresDebug::kCloseControl, CTilecoresDebug::kCloseCaption));
    layout->addSpacing(6);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* TilecoresDebugWindow::Button(int control) const
{
    const auto found = buttons_.find(control);
    return found == buttons_.end() ? nullptr : found->second;
}

void TilecoresDebugWindow::Run()
{
    failure_ = nullptr;
    PlaceBesideParent();
    exec();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void TilecoresDebugWindow::reject()
{
    Press(CTilecoresDebug::kCloseControl);
}

void TilecoresDebugWindow::Press(int control)
{
    // A failure must not travel through the event loop: it ends the dialog and Run raises it.
    bool open = true;
    try {
        open = debug_.Press(control);
    } catch (...) {
        failure_ = std::current_exception();
        open = false;
    }
    if (!open) {
        done(QDialog::Rejected);
    }
}

void TilecoresDebugWindow::PlaceBesideParent()
{
    const QWidget* owner = parentWidget();
    if (!owner || !owner->isVisible()) {
        return;
    }
    adjustSize();
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // Right of the parent, else left of it; on a screen too narrow for either, at the screen's
    // right edge over the parent's right-hand side (the board, not the log); else below or
    // above it. Where none fits the dialog stays centred on the parent.
    const QRect frame = owner->frameGeometry();
    const QSize size = frameSize();
    const QRect screenArea = screen->availableGeometry();
    const QPoint places[] = {
        {frame.right() + 1 + kBesideGap, frame.top()},
        {frame.left() - kBesideGap - size.width(), frame.top()},
        {std::max(screenArea.right() + 1 - size.width(), frame.center().x()), frame.top()},
        {frame.left(), frame.bottom() + 1 + kBesideGap},
        {frame.left(), frame.top() - kBesideGap - size.height()},
    };
    for (const QPoint& place : places) {
        if (screen->availableGeometry().contains(QRect(place, size))) {
            move(place);
            return;
        }
    }
}
