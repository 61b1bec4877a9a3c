#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "Bluetooth/LinkMessageQueue.h"
#include "CommandLineSwitches.h"
#include "Dialog/COutputLog.h"
#include "Dialog/ProgressRecord.h"
#include "USB/USBScheduler.h"
#include "USB/framework/DeviceHost.h"
#include "UserProgram.h"

class BTLinkSequence;
class BTProgramDlgBox;
class BTVettle;
class BluetoothDialogView;
class CorvaneException;
class MainWindowView;
class PVRenameDlgBox;
class VettleDlgBox;
class NoGuiDlgBox;
class WaitingDialog;
class ParseCsvFile;
struct DeviceDisplayRow;

// What an unattended run does with the board it waited for: write the program file (the
// unattended run proper), or read the chip into a file, or erase it (--read, --erase).
enum class UnattendedJob { Write, Read, Erase };

// The main window's behaviour, independent of any window toolkit: the program image, the
// scheduler, the log, the device display, every user operation and the unattended run. It reaches
// its widgets only through MainWindowView, and is the calling window (DeviceHost) that drivers
// get for progress, log and chip selection. While it exists it supplies the board snapshot of
// every failure raised.
class CCorvanev3Dlg : public DeviceHost {
public:
    static constexpr int kInterfaceUsb = 0;
    static constexpr int kInterfaceBluetooth = 1;

    // `arguments` are the command-line arguments the switch parser saw (for the mismatch
    // messages); `logEcho` receives a copy of the log (standard output), null for none.
    CCorvanev3Dlg(const CommandLineSwitches& switches, std::vector<std::string> arguments,
                  MainWindowView& view, std::ostream* logEcho,
                  USBScheduler::ProbeTable probeOrder = USBScheduler::StandardProbeOrder());
    ~CCorvanev3Dlg() override;
    CCorvanev3Dlg(const CCorvanev3Dlg&) = delete;
    CCorvanev3Dlg& operator=(const CCorvanev3Dlg&) = delete;

    // Chooses what the unattended run does; before OnInitDialog. A job other than Write makes
    // the run unattended without a program file.
    void SetUnattendedJob(UnattendedJob job, std::string file);
    // The read-back length of an unattended read (the File Size box's role), as decimal text.
    void SetReadSize(std::string text) { readSizeText_ = std::move(text); }
    // --port: only the board at this path (or COM port name) is used; the others are not sent
    // a byte. Empty: the first board the scan finds.
    void SetPort(std::string port);
    // The boards attached now, in probe order, without talking to them (as --list finds them).
    static std::vector<DeviceInfo> AttachedBoards(
        USBScheduler::ProbeTable probeOrder = USBScheduler::StandardProbeOrder());
    // Whether a send reads the chip back and compares it (boards that cannot read back get a
    // warning instead).
    void SetVerify(bool verify) { verify_ = verify; }
    // Where a raw binary file starts (--bin-base), for loading and saving one.
    void SetBinaryBase(std::optional<uint32_t> base) { program_.binaryBase = base; }

    // Initialisation once the controls exist: the device display, then the mode: hidden modes
    // start the unattended run, otherwise the window is interactive.
    void OnInitDialog();
    // The window has ended (EndDialog) and with which result.
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    bool WindowShown() const { return windowShown_; }

    // --- user operations (buttons and menu commands) ---
    void OnBnClickedBtnOpenFile();
    void OnBnClickedBtnReload();
    void LoadFile(const std::string& path);
    void OnBnClickedBtnSaveFile();
    void SaveFile(const std::string& path, const std::string& extension);
    void OnBnClickedBtnClearFile();
    void OnBnClickedBtnClearWindow();
    void OnBnClickedBtnSend();
    void SendFile();
    void OnBnClickedBtnReceiveFile();
    void OnBnClickedBtnErase();
    void OnBnClickedBtnExecute();
    void OnBnClickedBtnAutodetect();
    void OnBnClickedBtnBootloader();
    void OnBnClickedBtnExit();
    void OnBnClickedRadioUsb();
    void OnBnClickedRadioBluetooth();
    void OnBnClickedBtnConfig();
    // A device-change notification of the system.
    void OnDeviceChange();
    // Handles the Bluetooth link's messages (progress, events, errors) on this thread; the
    // front end calls it when LinkMessages()' notifier fires.
    void ProcessLinkMessages();
    LinkMessageQueue& LinkMessages() { return linkMessages_; }
    BTVettle* Link() { return link_.get(); }
    // Whether the link is being opened (its outcome not yet handled).
    bool LinkOpening() const;
    // Deletes the image's blocks, clears fileLoaded and updates the controls.
    void ClearImage();

    // --- device display ---
    bool RefreshDevice(bool resetInterface);
    void FillChipList(int kind);
    std::string GetSelectedChip() const;
    void PopulateDeviceStructure();
    void ShowNoDevice();
    void UpdateControls(bool enabled);

    // --- unattended run ---
    // Loads the program file into a scratch image; reports the failure when it does not load.
    bool ProgramFileLoads(const std::string& path);
    void StartUnattended();
    // One attempt; returns unattendedState (1 keep waiting, 0 or 2 finish).
    int NoGuiProcessing(WaitingDialog& box);
    // After a failure of an attempt: probes the attached board again, at most kMaxProbes times
    // in all, or ends the run. Returns the attempt's state.
    int ProbeAgain(WaitingDialog& box);
    static constexpr int kMaxProbes = 3;
    void CheckDevice(DeviceKindCounts& counts);
    // The end of an unattended run: the wait box goes, the board's program starts, the window
    // ends.
    void FinishUnattended();
    // The wait box's Cancel: the board's program starts, the window ends, the box goes.
    void CancelUnattended();
    // The wait box while an unattended run waits; null otherwise.
    NoGuiDlgBox* WaitBox();
    // The Bluetooth dialogs while they are open (-pv with no robot on USB, -BT, -pvrename);
    // null otherwise.
    VettleDlgBox* SendDialog();
    BTProgramDlgBox* BluetoothSettingsDialog();
    PVRenameDlgBox* RenameDialog();
    // The window of the Bluetooth dialog that is open; null when none is.
    BluetoothDialogView* BluetoothView() { return bluetoothView_.get(); }
    void DestroyWaitBox();
    int UnattendedState() const { return unattendedState_; }
    bool RunInProgress() const { return runInProgress_; }
    void EndDialog(int result);

    // --- DeviceHost: what drivers see of the window ---
    std::string selectedChipName() const override { return selectedChipName_; }
    void setSelectedChipName(const std::string& name) override { selectedChipName_ = name; }
    std::string chipTableName() const override { return chipTableName_; }
    const CommandLineSwitches& switches() const override { return switches_; }
    ProgressSink& Progress() override;
    void AppendLog(const std::string& text) override;
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) override;
    void PumpWait(int milliseconds) override;
    // Runs the Tilecores debugging dialog in the view.
    void ShowTilecoresDebug(USBTilecoreDriver& driver) override;

    // --- state, for front ends and tests ---
    UserProgram& Program() { return program_; }
    USBScheduler& Scheduler() { return scheduler_; }
    const COutputLog& Log() const { return log_; }
    // The send dialog's log lines go where the main log's are echoed (standard output).
    void EchoLog(const std::string& text) { log_.Echo(text); }
    bool FileLoaded() const { return fileLoaded_; }
    // The last send wrote the image (with or without warnings).
    bool Sent() const { return sent_; }
    int DisplayedKind() const { return displayedKind_; }
    int FirstDeviceKind() const { return firstDeviceKind_; }
    int InterfaceMode() const { return interfaceMode_; }
    // The last operation was stopped at a safe point by a Cancel (the board was not started).
    bool Stopped() const { return stopped_; }

private:
    // Whether `failure` is a stop that Cancel asked for (not a failure to report).
    bool IsStop(const CorvaneException& failure);
    // Logs what the stopped operation `job` had done and the state it left the chip in; a
    // window's Cancel is then taken, so that the next operation runs.
    void ReportStop(UnattendedJob job);
    // Runs the board operation of `job`; a stop is reported (ReportStop) and gives false, other
    // failures pass on.
    bool Stoppable(UnattendedJob job, const std::function<void()>& operation);
    // The failure handling of most user operations: the report without Continue, then the
    // no-device state and a fresh device display.
    void HandleFailure(const CorvaneException& failure);
    // Runs one user operation; a failure gets HandleFailure. True when none came.
    bool RunHandled(const std::function<void()>& operation);
    // The block size of writes and erases, from the chip list's selection.
    int BlockSizeFromChipList() const;
    // Kind 16 boards are told to leave their bootloader mode before an operation.
    void PrepareKx330();
    // Receive without failure handling: reads the first board's memories into the image.
    void ReceiveFromDevice();
    // The size limit of a receive: the File Size box's number (or the unattended read's
    // --read-size), -1 when none is given; failure 3 for a number beyond 2147483647.
    int ReceiveSizeLimit() const;
    // After a write: reads the chip back and compares it where the board can (failure 20),
    // else adds a warning.
    void VerifyWrite();
    // Reads one area of the chip and places it in the image.
    void ReadArea(USBDevice& board, int area, int start, int length,
                  const std::string& detectedChip);
    // The bootloader button without failure handling: the KX210 v9 shows its version, the
    // other boards get "Bootloader.bin".
    void UpdateBootloader();
    // Erase without failure handling.
    void EraseFromDevice();
    void LogUnableToCommunicate();
    // Starts the board's program (Execute without failure handling).
    void ExecuteProgram();
    // The end of the run: start the board's program (reporting a failure), wait, end.
    void EndUnattended();
    // What the main window does over the link once it is open.
    enum class LinkAction { Send, Erase, Execute };
    // Opens the link to the device chosen in the Bluetooth list and brings the robot into its
    // bootloader (and erases it, with `erase`) off this thread; `action` follows when the
    // outcome comes (HandleLinkOpened). Nothing while an opening is under way.
    void OpenChosenRobot(LinkAction action, bool erase);
    void HandleLinkOpened(int outcome);
    void HandleLinkMessage(LinkMessage& message);
    // Opens a Bluetooth dialog of the unattended run over the desktop.
    void OpenBluetoothDialog(int resource);
    // Writes the board snapshot of a failure raised while the window exists.
    void CollectBoardInfo(CorvaneException& failure);
    // The unattended attempt once a board is present; raises the attempt's failures.
    void RunAttempt(DeviceKindCounts& counts);
    // The device check with its own failure handling; false when the attempt ends.
    bool CheckDeviceHandled(DeviceKindCounts& counts);
    // The job of the attempt: write, read or erase the board.
    // The display row of the board a --read or --erase job works on: what the window allows.
    const DeviceDisplayRow& JobRow() const;
    void RunJob();
    // The mismatch message box; with `hintSwitch` it names the switch that accepts the board.
    void ShowMismatch(const std::string& heading, bool hintSwitch = false);
    // Says that -chip and -csv have no effect on a board of `kind` that takes no chip.
    void WarnIgnoredChip(int kind);
    // Whether the board switches decide which boards an attempt accepts.
    bool BoardSwitchesApply() const;
    bool RunsUnattended() const;

    CommandLineSwitches switches_;
    std::vector<std::string> arguments_;
    MainWindowView& view_;
    COutputLog log_;
    ProgressRecord progress_;
    UserProgram program_;
    USBScheduler::ProbeTable probeOrder_;
    USBScheduler scheduler_;

    std::string selectedChipName_;
    std::string chipTableName_;
    int interfaceMode_ = kInterfaceUsb;
    bool fileLoaded_ = false;
    bool sent_ = false;
    bool stopped_ = false;
    // The file the image was loaded from (empty when it was read from a board), and the File
    // Name box's text when the image was last loaded or read: Send loads a name changed since.
    std::string imageFile_;
    std::string nameAtLoad_;
    bool windowShown_ = true;

    // Device display state.
    int displayedKind_ = 0;
    int firstDeviceKind_ = 0;
    bool hasEeprom_ = false;
    bool hasConfig_ = false;
    bool canReceive_ = false;
    bool canErase_ = false;
    bool canAutodetect_ = false;
    bool canUpdateBootloader_ = false;
    bool configToggle_ = false;
    std::vector<std::string> chipList_;

    // Unattended run.
    UnattendedJob job_ = UnattendedJob::Write;
    std::string jobFile_;
    std::string readSizeText_;
    bool verify_ = false;
    int unattendedState_ = 0;
    bool runInProgress_ = false;
    int probeFailures_ = 0;  // attempts that failed before loading, in this run
    std::unique_ptr<NoGuiDlgBox> waitBox_;
    std::unique_ptr<BluetoothDialogView> bluetoothView_;
    std::unique_ptr<VettleDlgBox> sendDialog_;
    std::unique_ptr<BTProgramDlgBox> settingsDialog_;
    std::unique_ptr<PVRenameDlgBox> renameDialog_;

    // The Bluetooth link and its inbox.
    LinkMessageQueue linkMessages_;
    std::unique_ptr<BTVettle> link_;
    std::unique_ptr<BTLinkSequence> linkSequence_;
    LinkAction linkAction_ = LinkAction::Send;

    bool ended_ = false;
    int result_ = 0;
};
