#pragma once

#include <string>

#include "ProgressSink.h"

// The window of one of the three Bluetooth dialogs: the send dialog (VettleDlgBox, resource 209),
// the Bluetooth settings (BTProgramDlgBox, 207) and the rename dialog (PVRenameDlgBox, 224).
// Controls are addressed by their resource numbers (the constants of each dialog class). The
// behaviour classes call it on the user-interface thread only; a window toolkit, the console
// and the tests implement it, and route the window's events to the behaviour's On… handlers.
class BluetoothDialogView {
public:
    virtual ~BluetoothDialogView() = default;

    virtual void SetCaption(const std::string& caption) = 0;
    // Text of an edit, a static or a button.
    virtual void SetText(int control, const std::string& text) = 0;
    virtual std::string GetText(int control) const = 0;
    virtual void SetEnabled(int control, bool enabled) = 0;
    virtual bool IsEnabled(int control) const = 0;
    virtual void SetVisible(int control, bool visible) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual bool IsChecked(int control) const = 0;
    virtual void SetTooltip(int control, const std::string& text) = 0;

    // The dialog's progress bar; SetProgressError shows it in its error state (or normal again).
    virtual ProgressSink& ProgressBar() = 0;
    virtual void SetProgressError(bool error) = 0;

    // The whole window: shown over the desktop (centred, on top) or hidden; enabled or not.
    virtual void ShowWindow(bool visible) = 0;
    virtual void SetWindowEnabled(bool enabled) = 0;
    // The window is closed for good (the behaviour then ignores everything).
    virtual void DestroyWindow() = 0;

    // --- the send dialog only: its device list (an icon view) and its log ---
    virtual void ClearDeviceList() = 0;
    // Inserts an item at the top of the list; `itemData` comes back with the selection.
    virtual void InsertDeviceAtTop(const std::string& name, int itemData) = 0;
    virtual void AppendLogText(const std::string& text) = 0;

    // Waits `milliseconds` on the bus clock while the window keeps handling its events.
    virtual void PumpWait(int milliseconds) = 0;
};
