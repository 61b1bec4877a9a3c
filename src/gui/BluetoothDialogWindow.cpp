/*
 * Implements the view that a Bluetooth dialog's behaviour works through, with a map from control
 * numbers to widgets. Calls from the behaviour look a widget up and change or read it, while user
 * events travel the other way through Run. Closing is left to the behaviour: the close box and
 * Escape only call OnClose, and DestroyWindow sets a flag that stops later handlers and keeps the
 * window hidden.
 */
#include "gui/BluetoothDialogWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QProgressBar>

#include "USB/framework/DeviceBus.h"
#include "gui/BoardArtwork.h"
#include "gui/CentredWindow.h"
#include "gui/WidgetText.h"

// progress_ takes a reference to the bar, so progressBar_ has to stay declared before it in the
// class; members are initialised in declaration order.
BluetoothDialogWindow::BluetoothDialogWindow(const char* objectName, Runner run)
    : run_(std::move(run)), progressBar_(new QProgressBar(this)), progress_(*progressBar_, pump_)
{
    setObjectName(objectName);
    setWindowIcon(QIcon(BoardArtwork::Picture(BoardArtwork::kAppIcon, QSize(64, 64))));
    // A window of its own over the desktop: the main window stays hidden while it is shown.
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
}

void BluetoothDialogWindow::Register(int control, QWidget* widget)
{
    // Registering a number a second time replaces the widget that Control finds for it.
    controls_[control] = widget;
    widget->setObjectName(QString("control%1").arg(control));
}

QWidget* BluetoothDialogWindow::Control(int control) const
{
    const auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : found->second;
}

void BluetoothDialogWindow::Run(const std::function<void()>& handler)
{
    if (!destroyed_) {
        run_(handler);
    }
}

void BluetoothDialogWindow::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
}

void BluetoothDialogWindow::SetText(int control, const std::string& text)
{
    WidgetText::Set(Control(control), text);
}

std::string BluetoothDialogWindow::GetText(int control) const
{
    return WidgetText::Get(Control(control));
}

void BluetoothDialogWindow::SetEnabled(int control, bool enabled)
{
    if (QWidget* widget = Control(control)) {
        widget->setEnabled(enabled);
    }
}

bool BluetoothDialogWindow::IsEnabled(int control) const
{
    const QWidget* widget = Control(control);
    return widget && widget->isEnabled();
}

void BluetoothDialogWindow::SetVisible(int control, bool visible)
{
    if (QWidget* widget = Control(control)) {
        widget->setVisible(visible);
    }
}

void BluetoothDialogWindow::SetChecked(int control, bool checked)
{
    // The cast gives null for an unregistered number as well as for a widget that isn't a button,
    // and both are ignored.
    if (auto* button = qobject_cast<QAbstractButton*>(Control(control))) {
        button->setChecked(checked);
    }
}

bool BluetoothDialogWindow::IsChecked(int control) const
{
    const auto* button = qobject_cast<const QAbstractButton*>(Control(control));
    return button && button->isChecked();
}

void BluetoothDialogWindow::SetTooltip(int control, const std::string& text)
{
    if (QWidget* widget = Control(control)) {
        widget->setToolTip(QString::fromStdString(text));
    }
}

void BluetoothDialogWindow::SetProgressError(bool error)
{
    // The bar's error state: its chunk turns red.
    QPalette palette;
    // Without an error the default-constructed palette is set, which drops the red and lets the
    // bar inherit its colours again.
    if (error) {
        palette = progressBar_->palette();
        palette.setColor(QPalette::Highlight, QColor(200, 0, 0));
    }
    progressBar_->setPalette(palette);
    progressBar_->setProperty("error", error);
}

void BluetoothDialogWindow::ShowWindow(bool visible)
{
    if (!visible || destroyed_) {
        hide();
        return;
    }
    CentredWindow::Show(*this);
}

void BluetoothDialogWindow::SetWindowEnabled(bool enabled)
{
    setEnabled(enabled);
}

void BluetoothDialogWindow::DestroyWindow()
{
    // The owner deletes the window; from now on it only hides.
    destroyed_ = true;
    hide();
}

void BluetoothDialogWindow::PumpWait(int milliseconds)
{
    // The condition is constantly false, so it never ends the wait early.
    pump_.Wait(milliseconds, CurrentDeviceBus().Clock(), [] { return false; });
}

void BluetoothDialogWindow::reject()
{
    // QDialog::reject isn't called, so Escape alone doesn't hide the window; the handler decides.
    Run([this] { OnClose(); });
}

void BluetoothDialogWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the window before OnClose has decided, for example
    // while an operation is running.
    event->ignore();
    Run([this] { OnClose(); });
}
