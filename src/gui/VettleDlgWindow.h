#pragma once

#include "gui/BluetoothDialogWindow.h"

class CCorvanev3Dlg;
class QListWidget;
class QPlainTextEdit;
class VettleDlgBox;

// The window of the send dialog (VettleDlgBox, "Send to device"): "No device detected on USB."
// with the hint, the paired devices as an icon list, Send, Refresh, Cancel (shown while a
// search or a send runs), Exit, the progress bar and the log. The link's messages are handled
// on this thread whenever the link posts one.
class VettleDlgWindow : public BluetoothDialogWindow {
    Q_OBJECT
public:
    VettleDlgWindow(CCorvanev3Dlg& behaviour, Runner run);

    QListWidget* DeviceList() const { return devices_; }
    QPlainTextEdit* Log() const { return log_; }

    // While the window is disabled (a send runs) Cancel stays usable.
    void SetWindowEnabled(bool enabled) override;
    void ClearDeviceList() override;
    void InsertDeviceAtTop(const std::string& name, int itemData) override;
    void AppendLogText(const std::string& text) override;

protected:
    void OnClose() override;

private:
    VettleDlgBox* Dialog() const;
    // Has the link's messages handled here from now on, and handles those already waiting.
    void ListenToLink();
    void OnSelectionChanged();

    CCorvanev3Dlg& behaviour_;
    QListWidget* devices_;
    QPlainTextEdit* log_;
};
