#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "Dialog/MainWindowView.h"
#include "FrontEndRequest.h"
#include "USB/USBScheduler.h"
#include "gui/EventPump.h"
#include "gui/ProgressBarSink.h"

class CCorvanev3Dlg;
class QActionGroup;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTimer;
class QToolButton;
class WaitBoxWindow;

// The Qt window of the program: the widgets, menus, pictures and dialogs of the main window,
// as a view (MainWindowView) of its behaviour, CCorvanev3Dlg, which it owns. Every button,
// menu command and device change runs as one operation of the behaviour; while one runs, the
// window keeps handling its events (progress, log and waits pump them) but starts no second
// operation, and a close request waits until the operation is over.
class MainWindow : public QDialog, public MainWindowView {
    Q_OBJECT
public:
    // `logEcho` receives a copy of the log (standard output; null for none).
    MainWindow(const FrontEndRequest& request, std::ostream* logEcho,
               USBScheduler::ProbeTable probeOrder = USBScheduler::StandardProbeOrder());
    ~MainWindow() override;

    // Initialises the behaviour: shows the window for interactive use, or starts the
    // unattended run with the window hidden.
    void Start();
    CCorvanev3Dlg& Behaviour() { return *dialog_; }
    // The widget of a control (for tests and the front end).
    QWidget* Control(DlgControl control) const;
    // The bitmap each picture slot shows: "small", "large", "file"; 0 for none.
    int ShownBitmap(const char* slot) const;
    QMenuBar* Menus() const { return menus_; }
    WaitBoxWindow* WaitBoxWidget() const { return waitBox_; }
    // The wait box's Cancel: ends the unattended run's wait.
    void CancelWaiting();
    // True while an operation runs.
    bool Busy() const { return busy_; }
    // The Cancel beside the progress bar, shown while a USB write, read or erase runs.
    QPushButton* CancelButton() const { return cancel_; }

    // --- MainWindowView ---
    void SetText(DlgControl control, const std::string& text) override;
    std::string GetText(DlgControl control) const override;
    void SetEnabled(DlgControl control, bool enabled) override;
    bool IsEnabled(DlgControl control) const override;
    void ShowPicture(int pictureControl, int bitmap, bool visible) override;
    void SetButtonBitmap(DlgControl control, int bitmap) override;
    void SetFocus(DlgControl control) override;
    void SetChipList(const std::vector<std::string>& entries) override;
    void SelectChip(int index) override;
    int SelectedChipIndex() const override;
    std::string SelectedChipText() const override;
    void SetInterfaceRadio(int interfaceMode) override;
    int InterfaceRadio() const override;
    void SetBluetoothList(const std::vector<std::string>& names) override;
    void SelectBluetoothDevice(int index) override;
    std::string SelectedBluetoothDevice() const override;
    ProgressSink& ProgressBar() override { return progress_; }
    void AppendLogText(const std::string& text) override;
    void ClearLogText() override;
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) override;
    bool ShowFailureReport(const CorvaneException& failure, bool allowContinue) override;
    std::optional<std::string> ChooseOpenFile() override;
    std::optional<std::string> ChooseSaveFile() override;
    void ShowWaitBox(bool visible) override;
    std::unique_ptr<BluetoothDialogView> CreateBluetoothDialog(int resource) override;
    void ShowTilecoresDebug(CTilecoresDebug& debug) override;
    void SetWaitCursor(bool shown) override;
    void PumpWait(int milliseconds) override;

signals:
    // The behaviour has ended the window (Exit, close, end of an unattended run).
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape does not end the window; Exit and the close box do.
    void reject() override {}

private:
    void BuildControls();
    void BuildMenus();
    // Runs one operation of the behaviour, unless one is running; then ends the window when
    // the behaviour ended it, or handles a close request that came meanwhile. While it runs
    // every control is disabled (HoldControls), and with `cancellable` (a USB write, read or
    // erase) the Cancel beside the progress bar is shown.
    void Dispatch(const std::function<void()>& operation, bool cancellable = false);
    // While an operation runs the controls stay disabled; what the behaviour sets meanwhile is
    // kept and shown when it ends.
    void HoldControls(bool hold);
    // The Cancel button: the operation stops at the next safe point of the board's protocol.
    void RequestCancel();
    // The Erase button and command: asks first, then erases.
    void AskAndErase();
    // The handler of a button or menu command, as one operation.
    void RunCommand(void (CCorvanev3Dlg::*handler)());
    // Connects a button and a menu action to one operation.
    void OnClick(DlgControl control, void (CCorvanev3Dlg::*handler)());
    QAction* AddCommand(QMenu* menu, const char* text, void (CCorvanev3Dlg::*handler)());
    void OpenWebPage(const QString& address, const char* warning);
    void ShowAbout();
    void ChooseStyle(int theme);
    void WatchDeviceChanges();
    void PollDeviceChanges();
    void OnDeviceChange();
    // The parent of dialogs: this window while it is shown, else none (the desktop).
    QWidget* DialogParent();
    // Runs `show` (a dialog the user works in) with the normal cursor, even while an operation
    // holds the wait cursor.
    void WithNormalCursor(const std::function<void()>& show);
    void RenderPictures();
    // The open-file or save-file dialog with the program file filter; ".hex" when no extension
    // is typed.
    std::optional<std::string> ChooseFile(bool save);

    EventPump pump_;
    QProgressBar* progressBar_ = nullptr;
    ProgressBarSink progress_;
    std::map<DlgControl, QWidget*> controls_;
    // While controls are held: the enabled state the behaviour gave each one.
    std::map<DlgControl, bool> heldEnabled_;
    bool holding_ = false;
    QPushButton* cancel_ = nullptr;
    QComboBox* chips_ = nullptr;
    QComboBox* bluetooth_ = nullptr;
    QRadioButton* radioUsb_ = nullptr;
    QRadioButton* radioBluetooth_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QToolButton* configToggle_ = nullptr;
    QLabel* smallPicture_ = nullptr;
    QLabel* largePicture_ = nullptr;
    QLabel* filePicture_ = nullptr;
    QMenuBar* menus_ = nullptr;
    QActionGroup* styles_ = nullptr;
    WaitBoxWindow* waitBox_ = nullptr;
    // Visible pictures in the order they were shown: (picture control, bitmap).
    std::vector<std::pair<int, int>> pictures_;

    std::unique_ptr<CCorvanev3Dlg> dialog_;
    std::shared_ptr<void> deviceChanges_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    bool busy_ = false;
    bool closePending_ = false;
    bool changePending_ = false;
    bool waitCursor_ = false;
};
