#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialog/DlgControl.h"
#include "USB/framework/DeviceHost.h"

class BluetoothDialogView;
class CorvaneException;
class CTilecoresDebug;

// What the main window's behaviour (CCorvanev3Dlg) needs from its widgets. A window toolkit,
// the console front end and the tests each implement it; the behaviour never sees a toolkit.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // --- plain controls ---
    // Text of an edit, a static or a button caption.
    virtual void SetText(DlgControl control, const std::string& text) = 0;
    virtual std::string GetText(DlgControl control) const = 0;
    virtual void SetEnabled(DlgControl control, bool enabled) = 0;
    virtual bool IsEnabled(DlgControl control) const = 0;
    // Shows or hides picture `pictureControl`, which displays bitmap resource `bitmap`.
    virtual void ShowPicture(int pictureControl, int bitmap, bool visible) = 0;
    // The bitmap a button shows (the configuration toggle).
    virtual void SetButtonBitmap(DlgControl control, int bitmap) = 0;
    virtual void SetFocus(DlgControl control) = 0;

    // --- the chip list (a drop-down list; index -1 selects nothing) ---
    virtual void SetChipList(const std::vector<std::string>& entries) = 0;
    virtual void SelectChip(int index) = 0;
    virtual int SelectedChipIndex() const = 0;
    virtual std::string SelectedChipText() const = 0;

    // --- the interface radios and the Bluetooth device list ---
    virtual void SetInterfaceRadio(int interfaceMode) = 0;
    virtual int InterfaceRadio() const = 0;
    // The Bluetooth device list shows `names` in this order (alphabetical) with nothing selected.
    virtual void SetBluetoothList(const std::vector<std::string>& names) = 0;
    virtual void SelectBluetoothDevice(int index) = 0;
    // The selected device's name; empty when nothing is selected.
    virtual std::string SelectedBluetoothDevice() const = 0;

    // --- the progress bar: loading, saving and every device operation report on it ---
    virtual ProgressSink& ProgressBar() = 0;

    // --- the output log: shows appended text (told before it goes to standard output) ---
    virtual void AppendLogText(const std::string& text) = 0;
    virtual void ClearLogText() = 0;

    // --- dialogs ---
    virtual MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                            MessageBoxIcon icon) = 0;
    // The failure report; true only when Continue was offered and chosen.
    virtual bool ShowFailureReport(const CorvaneException& failure, bool allowContinue) = 0;
    // Open-file and save-file dialogs; nothing when the user cancels.
    virtual std::optional<std::string> ChooseOpenFile() = 0;
    virtual std::optional<std::string> ChooseSaveFile() = 0;
    // The wait box of the unattended run ("No device detected.").
    virtual void ShowWaitBox(bool visible) = 0;
    // Makes the window of a Bluetooth dialog of the unattended run, by its resource number:
    // 209 the send dialog (VettleDlgBox), 207 the Bluetooth settings (BTProgramDlgBox), 224 the
    // rename dialog (PVRenameDlgBox). The window reaches the behaviour through the main
    // window's SendDialog(), BluetoothSettingsDialog() and RenameDialog().
    virtual std::unique_ptr<BluetoothDialogView> CreateBluetoothDialog(int resource) = 0;
    // The Tilecores debugging dialog, modal: its buttons go to `dialog`.Press until it returns
    // false. A view without the dialog shows nothing.
    virtual void ShowTilecoresDebug(CTilecoresDebug&) {}
    // Something the user asked for is not done, but the run goes on (a switch that the board
    // ignores). A window shows it in its log; a view that shows warnings apart overrides this.
    virtual void ShowWarning(const std::string& text) { AppendLogText(text + "\r\n"); }
    // An unattended run waits on past a board its switches do not accept (after the message box
    // that says so): `board` is its name, `boardSwitch` the switch that would accept it. A window
    // has said all in the box; a console adds what to do.
    virtual void ShowUnacceptedBoard(const std::string& /*board*/,
                                     const std::string& /*boardSwitch*/)
    {
    }

    // --- waiting ---
    virtual void SetWaitCursor(bool shown) = 0;
    // Waits `milliseconds` on the bus clock while handling the window's events; a close request
    // ends the wait early.
    virtual void PumpWait(int milliseconds) = 0;
};
