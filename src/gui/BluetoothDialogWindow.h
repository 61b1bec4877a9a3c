#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "Dialog/BluetoothDialogView.h"
#include "gui/EventPump.h"
#include "gui/ProgressBarSink.h"

class QProgressBar;

// What the windows of the three Bluetooth dialogs share: the widgets by their resource control
// numbers, the progress bar, showing, enabling and closing the window, waiting while events are
// handled. Each dialog's window (VettleDlgWindow, BTProgramDlgWindow, PVRenameDlgWindow) builds
// its widgets and routes their events to its behaviour class, which it finds through the main
// window's behaviour when an event comes (the behaviour is made after its window).
class BluetoothDialogWindow : public QDialog, public BluetoothDialogView {
    Q_OBJECT
public:
    // Runs a handler of the behaviour as one operation of the main window.
    using Runner = std::function<void(const std::function<void()>&)>;

    BluetoothDialogWindow(const char* objectName, Runner run);

    // The widget of a resource control number (null for none).
    QWidget* Control(int control) const;
    QProgressBar* ProgressWidget() const { return progressBar_; }
    bool Destroyed() const { return destroyed_; }

    // --- BluetoothDialogView ---
    void SetCaption(const std::string& caption) override;
    void SetText(int control, const std::string& text) override;
    std::string GetText(int control) const override;
    void SetEnabled(int control, bool enabled) override;
    bool IsEnabled(int control) const override;
    void SetVisible(int control, bool visible) override;
    void SetChecked(int control, bool checked) override;
    bool IsChecked(int control) const override;
    void SetTooltip(int control, const std::string& text) override;
    ProgressSink& ProgressBar() override { return progress_; }
    void SetProgressError(bool error) override;
    void ShowWindow(bool visible) override;
    void SetWindowEnabled(bool enabled) override;
    void DestroyWindow() override;
    // The naming dialogs have no device list and no log.
    void ClearDeviceList() override {}
    void InsertDeviceAtTop(const std::string&, int) override {}
    void AppendLogText(const std::string&) override {}
    void PumpWait(int milliseconds) override;

protected:
    // Registers `widget` as control `control` and returns it.
    template <class Widget>
    Widget* Add(int control, Widget* widget)
    {
        Register(control, widget);
        return widget;
    }
    // Runs `handler` as one operation of the main window, unless the window is closed.
    void Run(const std::function<void()>& handler);
    // The close box and Escape: what Cancel or Exit does in the dialog.
    virtual void OnClose() = 0;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

    EventPump pump_;

private:
    void Register(int control, QWidget* widget);

    Runner run_;
    std::map<int, QWidget*> controls_;
    QProgressBar* progressBar_;
    ProgressBarSink progress_;
    bool destroyed_ = false;
};
