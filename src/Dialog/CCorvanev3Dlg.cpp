/*
 * Runs the programmer's main window and, with the same operations, the unattended run and the
 * Bluetooth dialogs. A handler reads its input from the view, goes through the scheduler to the
 * first attached board, moves data between that board and the one program image, and reports
 * through the log and progress bar. Failures travel as CorvaneException to a few catching
 * wrappers, which report them and rebuild the display. Bluetooth work is split instead: an opening
 * is started, and its results come back later as queued messages. OnInitDialog must run first,
 * because it creates the link and chooses between window and unattended run.
 */
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/CTilecoresDebug.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>

#include "Bluetooth/BTLinkSequence.h"
#include "Bluetooth/BTVettle.h"
#include "CCustomCommandLineInfo.h"
#include "Dialog/BTProgramDlgBox.h"
#include "Dialog/BluetoothDialogView.h"
#include "Dialog/ChipListTable.h"
#include "Dialog/DeviceCheckRules.h"
#include "Dialog/DeviceDisplayTable.h"
#include "Dialog/MainWindowView.h"
#include "Dialog/NoGuiDlgBox.h"
#include "Dialog/PVRenameDlgBox.h"
#include "Dialog/StopReportText.h"
#include "Dialog/SwitchesText.h"
#include "Dialog/UnattendedKindTable.h"
#include "Dialog/VettleDlgBox.h"
#include "Files/AtomicFileWriter.h"
#include "Files/FileType.h"
#include "Files/FileTypeBIN.h"
#include "NullProgressSink.h"
#include "ProgramFolder.h"
#include "USB/drivers/USBPPPDriver.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceKinds.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "scripts/ParseCsvFile.h"

namespace {

constexpr int kFileLoadedPicture = 1033;
constexpr int kFileLoadedBitmap = 186;
constexpr int kHidSmallPicture = 1013;
constexpr int kHidSmallBitmap = 145;
constexpr int kConfigOnBitmap = 179;
constexpr int kConfigOffBitmap = 180;
constexpr int kBluetoothKind = 14;
constexpr int kKx330Kind = 16;
constexpr int kArmHidKind = 7;
constexpr int kKx210LegacyKind = 9;
constexpr int kKx210v9Kind = 10;
// The Tilecores board's EEPROM read opens its debugging dialog, although its chip has none.
constexpr int kTilecoresKind = 24;
constexpr int kFirmwareUpdateSendMs = 1000;
constexpr int kFirmwareUpdateReceiveMs = 5000;
constexpr int kKx210v9BootloaderKind = 17;
// Longest read accepted from a board of kind 7, 100 * 1024 bytes; a larger request fails with code
// 4 instead of being cut short.
constexpr int kMaxHidReceive = 102400;
constexpr int kPic18Family = 18;
constexpr const char* kReceive = "CCorvanev3Dlg::OnBnClickedBtnReceiveFile";

// Shows the wait cursor for the lifetime of the object.
class WaitCursor {
public:
    explicit WaitCursor(MainWindowView& view) : view_(view) { view_.SetWaitCursor(true); }
    // This also runs when an exception leaves the scope, so a failed load, send or read does not
    // leave the wait cursor behind.
    ~WaitCursor() { view_.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    MainWindowView& view_;
};

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    // The length test comes first because a text shorter than the prefix cannot match. The callers
    // take the first list entry that matches, so a chip name that begins several entries selects
    // the topmost of them.
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Alphabetical order: letters compare without regard to case; names that differ only in case
// keep a fixed order.
bool AlphabeticallyBefore(const std::string& a, const std::string& b)
{
    const auto folded = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    // The second half of the pair decides only between names that fold to the same text: "ABC"
    // comes before "abc". Without it two such names would count as equal, and std::sort could
    // leave them in either order.
    return std::pair(folded(a), a) < std::pair(folded(b), b);
}

// Failures the unattended run reports in its own message box.
bool IsDeviceMismatch(int code)
{
    // CheckDeviceHandled shows these codes together with the given switches and the attached
    // board, and the run goes on waiting for another board. Other codes go to the ordinary failure
    // report.
    return (code >= 24 && code <= 27) || code == 38 || (code >= 46 && code <= 50) || code == 55 ||
           code == 60;
}

// The extension of a file name without its dot; empty when it has none.
std::string Extension(const std::string& path)
{
    // "a.hex" gives "hex" and "a.tar.gz" gives "gz". "a." and ".hex" both give an empty text, the
    // latter because a leading dot belongs to the name.
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

}  // namespace

// probeOrder_ keeps a copy of the table for the second scheduler of the bootloader update, while
// the parameter itself is moved into scheduler_. Members are initialised in the order of their
// declaration, so probeOrder_ has to be declared before scheduler_, or it would copy a table
// already moved from.
CCorvanev3Dlg::CCorvanev3Dlg(const CommandLineSwitches& switches,
                             std::vector<std::string> arguments, MainWindowView& view,
                             std::ostream* logEcho, USBScheduler::ProbeTable probeOrder)
    : switches_(switches),
      arguments_(std::move(arguments)),
      view_(view),
      log_(view, logEcho),
      progress_(view.ProgressBar()),
      program_(view.ProgressBar()),
      probeOrder_(probeOrder),
      scheduler_(std::move(probeOrder)),
      linkMessages_(CurrentDeviceBus().Clock())
{
    program_.requestedBlockSize = DeviceDisplayTable::Row(0).blockSize;
    SetPort({});
    RegisterBoardSnapshotSource([this](CorvaneException& failure) { CollectBoardInfo(failure); });
}

CCorvanev3Dlg::~CCorvanev3Dlg()
{
    // The registered source captures `this`, so it has to be taken back before the object goes; a
    // failure raised later would otherwise call into a destroyed dialog.
    RegisterBoardSnapshotSource({});
    // An opening still under way ends before its link goes.
    linkSequence_.reset();
}

void CCorvanev3Dlg::SetUnattendedJob(UnattendedJob job, std::string file)
{
    // OnInitDialog looks at the job to choose between window and unattended run, so the job must
    // be set before it. For a read, `file` is where the result is saved.
    job_ = job;
    jobFile_ = std::move(file);
}

// The predicate reads the switches and the job when the scheduler asks, not now. That is why the
// constructor can install it before SetUnattendedJob has been called.
void CCorvanev3Dlg::SetPort(std::string port)
{
    // With board switches given, the board they ask for is used wherever it stands in probe
    // order: a board found before it (even one that cannot be opened) does not hide it.
    scheduler_.SetChoice({std::move(port), [this](int kind) {
                              return BoardSwitchesApply() &&
                                     DeviceCheckRules::Accepts(switches_, kind);
                          }});
}

std::vector<DeviceInfo> CCorvanev3Dlg::AttachedBoards(USBScheduler::ProbeTable probeOrder)
{
    std::vector<DeviceInfo> boards;
    for (const auto& board : USBScheduler(std::move(probeOrder)).Survey()) {
        boards.push_back(board->Info());
    }
    return boards;
}

bool CCorvanev3Dlg::RunsUnattended() const
{
    // Reading and erasing need no program file, so the job alone makes them unattended.
    return switches_.programFileGiven || job_ != UnattendedJob::Write;
}

bool CCorvanev3Dlg::BoardSwitchesApply() const
{
    // For a write the switches count even when none is given, so a board that needs its switch is
    // refused without it. A read or an erase takes whatever board is attached unless a board
    // switch was given.
    return job_ == UnattendedJob::Write || DeviceCheckRules::AnyBoardSwitch(switches_);
}

void CCorvanev3Dlg::CollectBoardInfo(CorvaneException& failure)
{
    // The chip name is filled in even when no board is attached; the board's own fields are then
    // left as they were.
    failure.commandLineChip = switches_.chipName;
    USBDevice* device = scheduler_.FirstDevice();
    if (!device) {
        return;
    }
    const DeviceInfo& info = device->Info();
    failure.boardTypeName = DeviceKindName(info.kind);
    failure.deviceOpen = device->IsOpen();
    // A board without chip identification (the ARM boards) is known by its product id.
    failure.boardId =
        info.chipId >= 0 ? info.chipId : HardwareIdProduct(info.hardwareId).value_or(-1);
    failure.usbDescription = info.description;
    failure.usbHardware = info.hardwareId;
    failure.adcValue = info.analogueValue;
}

// --- initialisation and mode ---------------------------------------------------------------

void CCorvanev3Dlg::OnInitDialog()
{
    view_.SetButtonBitmap(DlgControl::ConfigToggle, kConfigOnBitmap);
    chipList_.clear();
    view_.SetChipList(chipList_);
    for (const int picture : DeviceDisplayTable::AllPictures()) {
        view_.ShowPicture(picture, 0, false);
    }
    view_.ShowPicture(DeviceDisplayTable::kNoDeviceSmallPicture,
                      DeviceDisplayTable::kNoDeviceSmallBitmap, true);
    view_.ShowPicture(DeviceDisplayTable::kNoDeviceLargePicture,
                      DeviceDisplayTable::kNoDeviceLargeBitmap, true);
    displayedKind_ = firstDeviceKind_ = 0;
    hasEeprom_ = hasConfig_ = false;
    canReceive_ = canErase_ = canAutodetect_ = canUpdateBootloader_ = false;
    view_.SetEnabled(DlgControl::FileSize, false);
    view_.SetEnabled(DlgControl::ChipList, false);
    view_.SetText(DlgControl::Description, "No Device Detected");
    view_.SetText(DlgControl::ConfigText, "Write Config Enabled");
    Progress().SetStep(1);
    fileLoaded_ = false;
    windowShown_ = true;
    runInProgress_ = false;
    // The opening sequence works on the link, so it has to go before the link is replaced. The new
    // sequence is made after the new link for the same reason.
    linkSequence_.reset();
    link_ = std::make_unique<BTVettle>(linkMessages_, program_,
                                       [this](const std::string& text) { AppendLog(text); });
    linkSequence_ = std::make_unique<BTLinkSequence>(linkMessages_, CurrentDeviceBus().Clock());

    // These runs keep the main window hidden, and windowShown_ being false also turns off the
    // refresh on device changes. They return before the lines below, so writeConfig stays as the
    // command line set it.
    if (switches_.BT || switches_.pvrename || RunsUnattended()) {
        windowShown_ = false;
        StartUnattended();
        return;
    }
    view_.SetText(DlgControl::ConfigText, "Write Config Enabled");
    view_.SetButtonBitmap(DlgControl::ConfigToggle, kConfigOnBitmap);
    // The window starts with configuration writing on, whether or not the switch was given.
    // configToggle_ is kept as the opposite of writeConfig.
    switches_.writeConfig = true;
    configToggle_ = false;
    RunHandled([this] { RefreshDevice(false); });
}

void CCorvanev3Dlg::EndDialog(int result)
{
    // The end is only recorded here and nothing is torn down, so a caller can still finish its own
    // work, as CancelUnattended does with the wait box.
    ended_ = true;
    result_ = result;
}

bool CCorvanev3Dlg::IsStop(const CorvaneException& failure)
{
    // Both parts are needed: the cancel code without an open request is treated as an ordinary
    // failure and gets a report.
    return failure.code == kCancelledFailure && Cancel().Requested();
}

void CCorvanev3Dlg::ReportStop(UnattendedJob job)
{
    stopped_ = true;
    // The text is built before the bar goes back to 0, because it takes the phase and percentage
    // reached from the same progress object.
    AppendLog(StopReportText::Build(job, progress_.Phase(), progress_.Percent()) + "\r\n");
    Progress().SetPos(0);
    // A stop from the window ends just this operation, so the request is withdrawn and the next
    // operation can run. Any other reason stays requested, and EndUnattended looks at it to skip
    // its final wait.
    if (Cancel().Reason() == CancelReason::Window) {
        Cancel().Clear();
    }
}

// Gives false for a stop, which is already reported by then, and lets every other failure pass to
// the caller. On false the caller has to leave without its success steps.
bool CCorvanev3Dlg::Stoppable(UnattendedJob job, const std::function<void()>& operation)
{
    try {
        operation();
        return true;
    } catch (const CorvaneException& failure) {
        if (!IsStop(failure)) {
            throw;
        }
        ReportStop(job);
        return false;
    }
}

void CCorvanev3Dlg::HandleFailure(const CorvaneException& failure)
{
    // The report comes first, while the state that failed is still there. UpdateControls(true)
    // then gives back the buttons that the failed operation may have locked, and RefreshDevice
    // looks for the boards anew. A second CorvaneException from that refresh is caught here, so
    // the two do not chase each other.
    view_.ShowFailureReport(failure, false);
    ShowNoDevice();
    UpdateControls(true);
    try {
        RefreshDevice(false);
    } catch (const CorvaneException& again) {
        // The display cannot be rebuilt: report that once and stay in the no-device state.
        view_.ShowFailureReport(again, false);
        ShowNoDevice();
    }
}

// False means that the failure has been reported and the display rebuilt, so callers just return.
// Other exception types pass through.
bool CCorvanev3Dlg::RunHandled(const std::function<void()>& operation)
{
    try {
        operation();
        return true;
    } catch (const CorvaneException& failure) {
        HandleFailure(failure);
        return false;
    }
}

// --- files ---------------------------------------------------------------------------------

void CCorvanev3Dlg::ClearImage()
{
    // The File Name box and nameAtLoad_ are left alone, so Reload still knows which file to take.
    program_.ClearBlocks();
    fileLoaded_ = false;
    imageFile_.clear();
    UpdateControls(true);
}

void CCorvanev3Dlg::OnBnClickedBtnOpenFile()
{
    UpdateControls(false);
    PumpWait(100);
    if (const auto path = view_.ChooseOpenFile()) {
        RunHandled([&] { LoadFile(*path); });
    }
    // Runs after a choice, a cancelled dialog and a failed load alike, and undoes the lock taken
    // at the top.
    UpdateControls(true);
}

void CCorvanev3Dlg::OnBnClickedBtnReload()
{
    RunHandled([this] { LoadFile(view_.GetText(DlgControl::FileName)); });
}

void CCorvanev3Dlg::LoadFile(const std::string& path)
{
    // The old image goes before the new file is read, so a load that fails leaves no image rather
    // than the previous one under a new file name.
    ClearImage();
    view_.SetText(DlgControl::FileName, path);
    std::string line;
    {
        WaitCursor cursor(view_);
        if (path.empty()) {
            line = "No filename detected\r\n. Loading aborted.\r\n";
        } else {
            AppendLog("Loading file...\r\n");
            std::error_code error;
            // The error_code form does not throw: a file whose size cannot be told gets a total of
            // 0, and the load that follows deals with the file itself.
            const auto size = std::filesystem::file_size(path, error);
            Progress().BeginPhase(ProgressPhase::Loading, error ? 0 : size);
            program_.Load(path);
            Progress().EndPhase();
            line = "File loaded from...\r\n=> " + std::filesystem::path(path).filename().string() +
                   "\r\n";
            fileLoaded_ = true;
            imageFile_ = path;
            // Set only after the load came through. A new name whose load failed therefore still
            // differs from it, and the next Send tries that file again.
            nameAtLoad_ = path;
            UpdateControls(true);
        }
    }
    // Logged outside the block, when the wait cursor is already gone. A load that throws skips
    // this line.
    AppendLog(line);
}

void CCorvanev3Dlg::OnBnClickedBtnSaveFile()
{
    const auto path = view_.ChooseSaveFile();
    if (!path) {
        AppendLog("User cancelled.\r\n");
        return;
    }
    WaitCursor cursor(view_);
    RunHandled([&] { SaveFile(*path, Extension(*path)); });
}

void CCorvanev3Dlg::SaveFile(const std::string& path, const std::string& extension)
{
    // The checks run from cheap to specific before anything is written: no image is code 2, no
    // extension code 5, and an extension that no file type takes is code 15.
    if (program_.IsEmpty()) {
        CORVANE_FAIL(2, "CCorvanev3Dlg::SaveFile");
    }
    if (extension.empty()) {
        CORVANE_FAIL(5, "CCorvanev3Dlg::SaveFile");
    }
    AppendLog("Saving file...\r\n");
    const std::unique_ptr<FileType> type = program_.CreateFileType(path);
    if (!type) {
        CORVANE_FAIL_DETAIL(15, "CCorvanev3Dlg::SaveFile", UserProgram::UnrecognisedTypeDetail(path));
    }
    Progress().BeginPhase(ProgressPhase::Saving, program_.TotalBytes());
    type->Save(program_);
    Progress().EndPhase();
    AppendLog("File saved to...\r\n=> " + path + "\r\n");
    if (dynamic_cast<const FileTypeBIN*>(type.get())) {
        // A binary file records no address: say where this one starts.
        AppendLog(FileTypeBIN::StartText(program_) + "\r\n");
    }
}

void CCorvanev3Dlg::OnBnClickedBtnClearFile()
{
    ClearImage();
    AppendLog("File cleared.\r\n");
}

void CCorvanev3Dlg::OnBnClickedBtnClearWindow()
{
    log_.Clear();
}

// --- send ----------------------------------------------------------------------------------

int CCorvanev3Dlg::BlockSizeFromChipList() const
{
    // The block size follows the position in the chip list and not the chip's name: entries 2 to 7
    // give 128, any other index gives 256. Reordering the chip table or adding rows near its top
    // therefore changes the block size used for sending and erasing.
    const int index = view_.SelectedChipIndex();
    return index >= 2 && index <= 7 ? 128 : 256;
}

void CCorvanev3Dlg::PrepareKx330()
{
    USBDevice* board = scheduler_.FirstDevice();
    // Does nothing for other boards or without one, so callers need no test of their own. SendFile
    // does not call it; its callers have to do so first.
    if (!board || board->Info().kind != kKx330Kind) {
        return;
    }
    scheduler_.Enumerate(false);
    board->Execute(0);
    CurrentDeviceBus().Clock().SleepMs(10);
}

void CCorvanev3Dlg::OpenChosenRobot(LinkAction action, bool erase)
{
    // A click during an opening is ignored. Otherwise linkAction_ would change under the opening
    // already under way, and its end would carry out the wrong action.
    if (linkSequence_->Pending()) {
        return;
    }
    linkAction_ = action;
    // This only starts the opening. Its outcome comes back as a SequenceEnded message, and
    // HandleLinkOpened then carries out linkAction_.
    linkSequence_->Open(*link_, link_->FindAddressByName(view_.SelectedBluetoothDevice()), erase);
}

bool CCorvanev3Dlg::LinkOpening() const
{
    // The sequence does not exist until OnInitDialog has run.
    return linkSequence_ && linkSequence_->Pending();
}

void CCorvanev3Dlg::OnBnClickedBtnSend()
{
    if (interfaceMode_ == kInterfaceBluetooth) {
        // An empty image: the robot is only brought into its bootloader.
        OpenChosenRobot(LinkAction::Send, !program_.IsEmpty());
        return;
    }
    // The file named in the File Name box is the one sent: a name changed since the last load
    // is loaded first.
    const std::string named = view_.GetText(DlgControl::FileName);
    // After a received program or a finished load the names are equal, and the image in memory is
    // sent as it is. A failed load has been reported already, so nothing is sent.
    if (!named.empty() && named != nameAtLoad_ &&
        (!RunHandled([&] { LoadFile(named); }) || !fileLoaded_)) {
        return;
    }
    selectedChipName_ = GetSelectedChip();
    UpdateControls(false);
    // On failure HandleFailure has enabled the controls again, so returning here does not leave
    // them locked.
    if (!RunHandled([this] { PrepareKx330(); })) {
        return;
    }
    if (fileLoaded_ && !imageFile_.empty()) {
        AppendLog("Sending " + imageFile_ + "\r\n");
    }
    // SendFile deals with its CorvaneExceptions itself, so the controls are enabled again after a
    // failed send too.
    SendFile();
    UpdateControls(true);
}

void CCorvanev3Dlg::SendFile()
{
    LastFailureCode = 0;
    WaitCursor cursor(view_);
    // The list is shared by everything that adds warnings, so it is emptied here or the summary
    // below would count those of an earlier operation.
    WarningList.clear();
    AppendLog("File sending...\r\n");
    const int blockSize = BlockSizeFromChipList();
    // No exception here: the code is set directly, which is what EndUnattended reads as the run's
    // failure.
    if (program_.IsEmpty()) {
        LastFailureCode = 2;
        AppendLog("No program loaded.\r\n");
        return;
    }
    bool sent = false;
    sent_ = false;
    stopped_ = false;
    // One round is one complete attempt. The loop ends on success, on a stop, on code 51, or when
    // the failure report is answered without a retry.
    for (;;) {
        try {
            // Counting and the progress phase start afresh in every round, so a retry does not add
            // to the figures of the failed attempt.
            BeginWriteCount();
            Progress().BeginPhase(ProgressPhase::Writing, program_.TotalBytes());
            scheduler_.WriteToDevice(&program_, blockSize, this);
            Progress().EndPhase();
            // Verification stands inside the same try, so its failure is offered for a retry like
            // a failed write, and the retry writes the chip again before it compares.
            if (verify_) {
                VerifyWrite();
            }
            sent = true;
            break;
        } catch (const CorvaneException& failure) {
            if (IsStop(failure)) {
                ReportStop(UnattendedJob::Write);
                break;
            }
            // Code 51 is not offered for a retry; a chip has to be selected first and the send
            // started again.
            if (failure.code == 51) {
                AppendLog("Please select a chip.\r\n");
                // An unattended run reports it as every failure that ends it.
                if (RunsUnattended()) {
                    view_.ShowFailureReport(failure, false);
                } else {
                    view_.ShowMessageBox(failure.message, MessageBoxButtons::Ok,
                                         MessageBoxIcon::Warning);
                }
                break;
            }
            if (!view_.ShowFailureReport(failure, true)) {
                break;
            }
        }
    }
    Progress().SetPos(0);
    sent_ = sent;
    // Bytes left out do not make the send fail; they are reported before the closing line. The
    // counts are looked at only when the driver has filled them in.
    if (sent && LastWrite.counted && LastWrite.leftOutBytes > 0) {
        AppendLog("Only part of the program was written: " + std::to_string(LastWrite.sentBytes) +
                  " bytes went to the chip, " + std::to_string(LastWrite.leftOutBytes) +
                  " bytes of its data were left out.\r\n");
    }
    if (!sent) {
        AppendLog("File not sent!\r\n");
    } else if (WarningList.empty()) {
        // Clears any code left by a round that failed before a successful retry, since
        // EndUnattended takes LastFailureCode as the outcome of the run. A send with warnings
        // counts as a success as well.
        LastFailureCode = 0;
        AppendLog("File sent!\r\n");
    } else {
        AppendLog("File sent with " + std::to_string(WarningList.size()) + " warnings:\r\n");
        LastFailureCode = 0;
        int number = 1;
        for (const Warning& warning : WarningList) {
            AppendLog("  " + std::to_string(number++) + ": " + warning.text + "\r\n");
        }
    }
}

void CCorvanev3Dlg::VerifyWrite()
{
    USBDevice* board = scheduler_.FirstDevice();
    if (!board) {
        return;
    }
    const int kind = board->Info().kind;
    // A board that cannot be read back earns a warning instead of a failure: the write stands, and
    // the send ends with "File sent with 1 warnings" when there is no other.
    if (!CapabilityOfKind(kind).canVerify) {
        AddWarning(
            20, "Not verified: the " + DeviceKindName(kind) + " board cannot read its chip back");
        return;
    }
    AppendLog("Verifying...\r\n");
    Progress().BeginPhase(ProgressPhase::Verifying, program_.TotalBytes());
    // A failure raised here reaches the catch in SendFile, and "Verified." is not logged.
    board->VerifyChip(&program_, this);
    Progress().EndPhase();
    AppendLog("Verified.\r\n");
}

// --- receive -------------------------------------------------------------------------------

void CCorvanev3Dlg::OnBnClickedBtnReceiveFile()
{
    RunHandled([this] { ReceiveFromDevice(); });
}

void CCorvanev3Dlg::ReceiveFromDevice()
{
    stopped_ = false;
    // The areas read later are written into this same image one after the other, so it has to
    // start empty.
    ClearImage();
    WaitCursor cursor(view_);
    // Taken before the board is touched, so a size that is out of range fails without any bus
    // traffic. -1 means that no size was given.
    const int sizeLimit = ReceiveSizeLimit();
    USBDevice* board = scheduler_.FirstDevice();
    if (!board) {
        AppendLog("Please connect a device and try again.\r\n");
        return;
    }
    PrepareKx330();

    ParseCsvFile record;
    // Stays empty when the chip found is the selected one; otherwise ReadArea uses it in place of
    // the selection for the length of a read.
    std::string detectedChip;
    int family = 0;
    // The ARM boards tell no chip: the File Size box gives the length to read.
    if (!CapabilityOfKind(board->Info().kind).sizeKnown) {
        // There is no chip record to fall back on here, so a size of at least 1 is required; an
        // unreadable number, which counts as 0, is refused as well.
        if (sizeLimit < 1) {
            view_.SetFocus(DlgControl::FileSize);
            CORVANE_FAIL_DETAIL(3, kReceive,
                                "this board tells no memory size: give the number of bytes to "
                                "read (File Size, --read-size)");
        }
        if (board->Info().kind == kArmHidKind && sizeLimit > kMaxHidReceive) {
            CORVANE_FAIL(4, kReceive);
        }
        record.programStart = 0;
        record.programSize = static_cast<uint32_t>(sizeLimit);
    } else {
        int chipId = 0;
        board->CheckChipID(&chipId, &family);
        // 0 is treated as no chip answering. It has to be caught before the lookup, which would
        // otherwise search the table for an id of "0".
        if (chipId == 0) {
            CORVANE_FAIL(6, kReceive);
        }
        const std::string found =
            record.LookupChip(chipTableName_, selectedChipName_, std::to_string(chipId), family, 2);
        if (!EqualsIgnoringCase(found, selectedChipName_)) {
            detectedChip = found;
        }
        board->LoadChipData(&record, chipTableName_, found);
    }

    if (firstDeviceKind_ != 0) {
        UpdateControls(false);
        AppendLog("Attempting to extract program from chip.\r\n");
        const int kind = board->Info().kind;
        if (kind == kKx210LegacyKind || kind == kKx210v9Kind) {
            // The bar's range is worked out from the chip's memory sizes, with integer division.
            // In the 18 family, 32768 program bytes and 256 EEPROM bytes give 256/32 + 14 +
            // 32768/64 = 534 steps. Otherwise 8192 program bytes, 256 EEPROM bytes and a
            // configSize of 4 give 256 + 4 + 4 = 264.
            const int steps =
                family == kPic18Family
                    ? record.eepromSize / 32 + 14 + static_cast<int>(record.programSize / 64)
                    : static_cast<int>(record.programSize / 32) + record.eepromSize / 64 +
                          record.configSize;
            Progress().SetRange(0, steps);
            Progress().SetPos(0);
        }
        if (kind == kTilecoresKind) {
            // The Tilecores board sends nothing back: its debugging dialog is all a receive
            // offers, and no file comes of it.
            ReadArea(*board, ReadAreaEeprom, 0, 0, detectedChip);
            AppendLog("Nothing received: the board cannot send its memory back.\r\n");
            UpdateControls(true);
            return;
        }
        // A given size replaces the chip's program size: 1024 on a chip with 32768 bytes reads the
        // first 1024 from programStart. It limits the program area alone; configuration and EEPROM
        // are read in full.
        const int programLength = sizeLimit >= 1 ? sizeLimit : static_cast<int>(record.programSize);
        // The areas are read as one operation, so a stop in any of them gives up the whole receive
        // and the part already read is thrown away. Configuration and EEPROM are read only when
        // the first board reported them in PopulateDeviceStructure.
        const bool read = Stoppable(UnattendedJob::Read, [&] {
            ReadArea(*board, ReadAreaProgram, static_cast<int>(record.programStart), programLength,
                     detectedChip);
            if (hasConfig_) {
                ReadArea(*board, ReadAreaConfig, static_cast<int>(record.configStart),
                         record.configSize, detectedChip);
            }
            if (hasEeprom_) {
                ReadArea(*board, ReadAreaEeprom, static_cast<int>(record.eepromStart),
                         record.eepromSize, detectedChip);
            }
        });
        if (!read) {
            // Besides dropping the partial image this enables the controls again, which were
            // locked before the read.
            ClearImage();
            return;
        }
        AppendLog("File received!\r\n");
        Progress().SetPos(0);
        fileLoaded_ = true;
        // The image now belongs to the name in the box as far as Send can tell. Without this, Send
        // could see a changed name and load that file over the program just received.
        nameAtLoad_ = view_.GetText(DlgControl::FileName);
        UpdateControls(true);
    }
    UpdateControls(true);
}

int CCorvanev3Dlg::ReceiveSizeLimit() const
{
    std::string text = readSizeText_;
    // A size set in readSizeText_ wins over the box. The box counts only while it is enabled, so a
    // number left over from another board is not applied to one that knows its own size.
    if (text.empty() && view_.IsEnabled(DlgControl::FileSize)) {
        text = view_.GetText(DlgControl::FileSize);
    }
    if (text.empty()) {
        return -1;
    }
    // The box's text as a signed decimal number; what is not a number reads as 0.
    errno = 0;
    // strtoll reports overflow through errno alone and does not reset it on success, hence the
    // clearing before the call. "3000000000" still fits 64 bits and is caught by the int limits; a
    // number beyond 64 bits is caught by ERANGE.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > std::numeric_limits<int>::max() ||
        value < std::numeric_limits<int>::min()) {
        view_.SetFocus(DlgControl::FileSize);
        CORVANE_FAIL_DETAIL(3, kReceive, "File Size " + text + " is larger than 2147483647");
    }
    return static_cast<int>(value);
}

void CCorvanev3Dlg::ReadArea(USBDevice& board, int area, int start, int length,
                             const std::string& detectedChip)
{
    // The board may move or shorten the area, so the length and start are tested after this call
    // and not before.
    board.AdjustReadArea(area, &start, &length);
    if (area == ReadAreaEeprom && board.Info().kind == kTilecoresKind) {
        scheduler_.ReturnProgFromDevice(nullptr, 0, start, this, area);
        return;
    }
    if (length <= 0 || start < 0) {
        return;  // the chip has no such memory
    }
    // Bytes the board does not fill in stay 0xFF. The cast is sound because lengths of 0 and below
    // have returned above.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xFF);
    const std::string previousChip = selectedChipName_;
    if (!detectedChip.empty()) {
        // The detected chip takes the place of the selected one only while the board is read. The
        // catch block and the normal path both put the old name back, so the user's selection
        // survives a failed or stopped read.
        selectedChipName_ = detectedChip;
    }
    try {
        Progress().BeginPhase(ProgressPhase::Reading, static_cast<std::uint64_t>(length));
        scheduler_.ReturnProgFromDevice(buffer.data(), length, start, this, area);
        Progress().EndPhase();
    } catch (...) {
        selectedChipName_ = previousChip;
        throw;
    }
    selectedChipName_ = previousChip;
    program_.blockSize = static_cast<uint32_t>(program_.requestedBlockSize);
    // The bytes go into the image at their start address in the chip, so the program,
    // configuration and EEPROM areas gather in one image. The block size is set first.
    program_.WriteBytes(buffer.data(), buffer.size(), static_cast<uint32_t>(start));
}

// --- erase, execute, autodetect, bootloader -----------------------------------------------

void CCorvanev3Dlg::LogUnableToCommunicate()
{
    AppendLog("Unable to communicate with target: " + selectedChipName_ + "\r\n");
}

void CCorvanev3Dlg::OnBnClickedBtnErase()
{
    if (interfaceMode_ == kInterfaceBluetooth) {
        OpenChosenRobot(LinkAction::Erase, true);
        return;
    }
    // Own catch blocks instead of RunHandled: codes 28 and 51 get a short message and leave the
    // device display as it is, while other failures take the usual report and rebuild.
    try {
        AppendLog("Erasing device, please wait!\r\n");
        selectedChipName_ = GetSelectedChip();
        EraseFromDevice();
    } catch (const CorvaneException& failure) {
        if (failure.code == 28) {
            LogUnableToCommunicate();
            view_.ShowMessageBox("Unable to communicate with target: " + selectedChipName_,
                                 MessageBoxButtons::Ok, MessageBoxIcon::Error);
        } else if (failure.code == 51) {
            AppendLog("Please select a chip.\r\n");
            view_.ShowMessageBox(failure.message, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
        } else {
            HandleFailure(failure);
        }
    }
}

void CCorvanev3Dlg::EraseFromDevice()
{
    stopped_ = false;
    const int blockSize = BlockSizeFromChipList();
    // Before the erase phase begins, so a failure here is raised before anything has been erased.
    PrepareKx330();
    Progress().BeginPhase(ProgressPhase::Erasing, 0);
    // After a stop neither Execute nor the "Erase complete!" line follows, and the board is left
    // where it was.
    if (!Stoppable(UnattendedJob::Erase, [&] { scheduler_.EraseDevice(0, blockSize, this); })) {
        return;
    }
    Progress().EndPhase();
    Progress().SetPos(0);
    // Execute with its own failure handling: its failure does not take the erase's last line.
    OnBnClickedBtnExecute();
    AppendLog("Erase complete!\r\n");
}

void CCorvanev3Dlg::OnBnClickedBtnExecute()
{
    RunHandled([this] { ExecuteProgram(); });
}

void CCorvanev3Dlg::ExecuteProgram()
{
    // Over Bluetooth the launch needs an open link first, so it is only requested here;
    // HandleLinkOpened sends it once the robot has answered.
    if (interfaceMode_ == kInterfaceBluetooth) {
        OpenChosenRobot(LinkAction::Execute, false);
        return;
    }
    scheduler_.Enumerate(false);
    // Without a board nothing is started, but the pictures below are changed all the same.
    if (USBDevice* board = scheduler_.FirstDevice()) {
        board->Execute(0);
    }
    view_.ShowPicture(DeviceDisplayTable::kNoDeviceSmallPicture,
                      DeviceDisplayTable::kNoDeviceSmallBitmap, true);
    view_.ShowPicture(kHidSmallPicture, kHidSmallBitmap, false);
}

void CCorvanev3Dlg::ProcessLinkMessages()
{
    linkMessages_.Drain([this](LinkMessage& message) {
        // Messages that are drained while no link exists are dropped, since their handlers use
        // link_ and linkSequence_.
        if (link_) {
            HandleLinkMessage(message);
        }
    });
}

void CCorvanev3Dlg::HandleLinkMessage(LinkMessage& message)
{
    switch (message.kind) {
        case LinkMessage::Kind::ProgressStep:
            Progress().Step();
            break;
        case LinkMessage::Kind::LogText:
            AppendLog(message.text);
            break;
        case LinkMessage::Kind::SequenceEnded:
            HandleLinkOpened(message.event);
            break;
        case LinkMessage::Kind::LinkEvent:
            // While the link is being opened the sequence can claim the event for itself.
            // HandleLinkOpened passes the claimed messages through here again when the opening has
            // ended, so they are delayed and not lost.
            if (linkSequence_->Hold(message)) {
                break;
            }
            if (message.event == BTVettle::kReady && message.flag) {
                AppendLog("File sent!\r\n");
            } else if (message.event == BTVettle::kVerifyResult) {
                AppendLog(message.flag ? "Validation passed!\r\n" : "Validation failed.\r\n");
            } else if (message.event == BTVettle::kLaunched) {
                AppendLog("App launched!\r\n");
                // A launched program ends the conversation, so the link is closed from this side.
                link_->Disconnect();
            }
            break;
        case LinkMessage::Kind::LinkError:
            if (linkSequence_->Hold(message)) {
                break;
            }
            link_->LogSystemError(message.code);
            // The robot is gone: nothing more will come over this link.
            if (link_->IsOpen()) {
                // The error is logged before the link is closed, and a link that is already closed
                // is left alone.
                link_->Disconnect();
            }
            break;
        case LinkMessage::Kind::DevicesFound:
            break;
    }
}

void CCorvanev3Dlg::HandleLinkOpened(int outcome)
{
    // The opening is finished by now; joining it first means that it no longer works on the link
    // when the lines below use it.
    linkSequence_->Join();
    if (outcome == BTLinkSequence::kOpened) {
        // A send with an empty image goes no further than the open link. An erase needs nothing
        // here either, because the erase was part of the opening.
        if (linkAction_ == LinkAction::Send && !program_.IsEmpty()) {
            // Sending begins at the first block again, and the bar gets one step per block. Only
            // the first block is sent from here.
            program_.transferCounter = 0;
            Progress().SetRange(0, static_cast<std::int32_t>(program_.Blocks().size()));
            Progress().SetPos(0);
            link_->SendNextBlock(true);
        } else if (linkAction_ == LinkAction::Execute) {
            const std::uint8_t launch[] = {BTVettle::kLaunch};
            link_->SendPacket(launch, BTVettle::kLaunchAttempts);
        }
    } else if (outcome == BTLinkSequence::kNoAnswer) {
        // The robot does not answer: say why and let the workers go.
        link_->LogSystemError(0);
        link_->Disconnect();
    }
    // Taken up only after the outcome has been handled, so an answer that came in early is logged
    // after the action it belongs to has started.
    for (LinkMessage& held : linkSequence_->TakeHeld()) {
        HandleLinkMessage(held);
    }
}

void CCorvanev3Dlg::OnBnClickedBtnAutodetect()
{
    try {
        AppendLog("Attempting to detect chip...\r\n");
        scheduler_.Enumerate(false);
        // Without a board both values stay 0, and the table lookup still runs with the id "0".
        int chipId = 0;
        int family = 0;
        if (USBDevice* board = scheduler_.FirstDevice()) {
            board->CheckChipID(&chipId, &family);
        }
        ParseCsvFile record;
        selectedChipName_ =
            record.LookupChip(chipTableName_, selectedChipName_, std::to_string(chipId), family, 2);
        AppendLog("Chip = " + selectedChipName_ + " (" + std::to_string(chipId) + ")\r\n");
        // The first entry that begins with the detected name is selected; if none does, the list
        // keeps its present selection.
        for (std::size_t i = 0; i < chipList_.size(); ++i) {
            if (StartsWithIgnoringCase(chipList_[i], selectedChipName_)) {
                view_.SelectChip(static_cast<int>(i));
                break;
            }
        }
    } catch (const CorvaneException& failure) {
        // A target that does not answer is merely logged, without the message box Erase shows.
        if (failure.code == 28) {
            LogUnableToCommunicate();
        } else {
            HandleFailure(failure);
        }
    }
}

void CCorvanev3Dlg::OnBnClickedBtnBootloader()
{
    // After a failed update the closing step is skipped; the failure has already been reported.
    if (!RunHandled([this] { UpdateBootloader(); })) {
        return;
    }
    try {
        // A second scheduler made from the stored probe order looks for the board anew, leaving
        // the devices held by scheduler_ out of it. Its failure is logged and handled, but the
        // update itself stays done.
        USBScheduler closing(probeOrder_);
        closing.Enumerate(false);
        if (USBDevice* board = closing.FirstDevice()) {
            board->Execute(0);
        }
    } catch (const CorvaneException& failure) {
        AppendLog("Close programming mode failed\r\n");
        HandleFailure(failure);
    }
}

void CCorvanev3Dlg::UpdateBootloader()
{
    if (displayedKind_ == kKx210v9Kind) {
        // The board's version, then the request that hands the board over to its own
        // firmware update: 0xFF in a zeroed packet, and its one-byte reply.
        std::string version;
        USBDevice* board = scheduler_.FirstDevice();
        if (board) {
            board->ReportBoardVersion(&version);
        }
        view_.ShowMessageBox(version, MessageBoxButtons::Ok, MessageBoxIcon::Information);
        // dynamic_cast of a null pointer gives null, so without a board, or with one of another
        // driver, the version box is shown and no packet is sent.
        if (auto* programmer = dynamic_cast<USBPPPDriver*>(board)) {
            USBPPPDriver::Buffer packet{};
            packet[0] = ProgrammerBoard::FirmwareUpdate;
            programmer->SendPacket(packet.data(), 1, kFirmwareUpdateSendMs);
            USBPPPDriver::Buffer reply{};
            int length = 1;
            programmer->ReceivePacket(reply.data(), &length, kFirmwareUpdateReceiveMs);
        }
    } else {
        const std::string path = ProgramFolder + "Bootloader.bin";
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            CORVANE_FAIL(7, "CCorvanev3Dlg::OnBnClickedBtnBootloader");
        }
        // The firmware gets an image of its own, so the user's loaded program survives the update.
        // It takes over the block size of the current board.
        UserProgram firmware(Progress());
        firmware.requestedBlockSize = program_.requestedBlockSize;
        firmware.Load(path);
        AppendLog("Loading BootFile...\r\n");
        scheduler_.WriteToDevice(&firmware, BlockSizeFromChipList(), this);
        Progress().SetPos(0);
        AppendLog("Firmware Updated, please reset the device.\r\n");
    }
}

void CCorvanev3Dlg::OnBnClickedBtnExit()
{
    // After a stopped operation the board stays in its bootloader: its program may be partial.
    if (!stopped_) {
        // A failure to start the program is handled inside, so the window closes anyway.
        OnBnClickedBtnExecute();
        PumpWait(1000);
    }
    EndDialog(0);
}

// --- interface radios, device change, configuration toggle --------------------------------

void CCorvanev3Dlg::OnBnClickedRadioUsb()
{
    view_.SetBluetoothList({});
    view_.SetEnabled(DlgControl::BluetoothList, false);
    interfaceMode_ = kInterfaceUsb;
    view_.SetInterfaceRadio(interfaceMode_);
    // Without a shown window the mode is only noted; there is no display to rebuild.
    if (windowShown_) {
        RunHandled([this] { RefreshDevice(false); });
    }
}

void CCorvanev3Dlg::OnBnClickedRadioBluetooth()
{
    interfaceMode_ = kInterfaceBluetooth;
    const std::vector<BTDeviceEntry> devices = link_->FindDevices();
    view_.SetBluetoothList({});
    // Nothing found means falling back to USB, and the radio button is set back so that the window
    // agrees with interfaceMode_.
    if (devices.empty()) {
        AppendLog("No Bluetooth devices found.\r\n");
        interfaceMode_ = kInterfaceUsb;
        view_.SetInterfaceRadio(interfaceMode_);
        return;
    }
    std::vector<std::string> names;
    for (const BTDeviceEntry& device : devices) {
        names.push_back(device.name);
    }
    // The list is in alphabetical order: the first entry, which is chosen, does not depend on
    // the case of the names.
    std::sort(names.begin(), names.end(), AlphabeticallyBefore);
    view_.SetBluetoothList(names);
    view_.SetEnabled(DlgControl::BluetoothList, true);
    view_.SelectBluetoothDevice(0);
    if (windowShown_) {
        RunHandled([this] { RefreshDevice(false); });
    }
}

void CCorvanev3Dlg::OnDeviceChange()
{
    if (!windowShown_) {
        return;
    }
    // A device change puts the interface back to USB, so a board just plugged in is shown even
    // when Bluetooth was chosen.
    RunHandled([this] { RefreshDevice(true); });
}

void CCorvanev3Dlg::OnBnClickedBtnConfig()
{
    // True stands for writing being off. From the start (false, writing on) the first click turns
    // writing off and makes it true, and the next click turns writing on again.
    if (configToggle_) {
        view_.SetText(DlgControl::ConfigText, "Write Config Enabled");
        view_.SetButtonBitmap(DlgControl::ConfigToggle, kConfigOnBitmap);
        switches_.writeConfig = true;
    } else {
        view_.SetText(DlgControl::ConfigText, "Write Config Disabled");
        view_.SetButtonBitmap(DlgControl::ConfigToggle, kConfigOffBitmap);
        switches_.writeConfig = false;
    }
    configToggle_ = !switches_.writeConfig;
}

// --- device display ------------------------------------------------------------------------

bool CCorvanev3Dlg::RefreshDevice(bool resetInterface)
{
    // Done before the boards are looked up, because interfaceMode_ decides below whether the board
    // on USB or the Bluetooth row is shown.
    if (resetInterface) {
        interfaceMode_ = kInterfaceUsb;
        view_.SetInterfaceRadio(interfaceMode_);
    }
    scheduler_.ClearDevices();
    scheduler_.Enumerate(true);

    for (const int picture : DeviceDisplayTable::AllPictures()) {
        view_.ShowPicture(picture, 0, false);
    }
    view_.SetEnabled(DlgControl::FileSize, false);
    view_.SetEnabled(DlgControl::ChipList, false);
    canReceive_ = canErase_ = true;
    canAutodetect_ = canUpdateBootloader_ = false;
    view_.SetText(DlgControl::Execute, "Execute");

    // In Bluetooth mode the Bluetooth row is shown whatever is attached to USB. On USB, no board
    // counts as kind 0.
    if (interfaceMode_ == kInterfaceUsb) {
        const USBDevice* first = scheduler_.FirstDevice();
        displayedKind_ = first ? first->Info().kind : 0;
    } else {
        displayedKind_ = kBluetoothKind;
    }

    // What the window offers for a board comes from this one table row; a new kind of board is
    // added there and not here.
    const DeviceDisplayRow& row = DeviceDisplayTable::Row(displayedKind_);
    const bool noDevice = DeviceDisplayTable::IsNoDeviceRow(displayedKind_);
    canReceive_ = row.canReceive;
    canErase_ = row.canErase;
    canAutodetect_ = row.canAutodetect;
    canUpdateBootloader_ = row.canUpdateBootloader;
    if (noDevice) {
        ShowNoDevice();
    } else {
        view_.ShowPicture(row.smallPicture, row.smallBitmap, true);
        view_.ShowPicture(row.largePicture, row.largeBitmap, true);
        view_.SetEnabled(DlgControl::ChipList, row.chipList);
        view_.SetEnabled(DlgControl::FileSize, row.fileSize);
        if (displayedKind_ == kKx210v9BootloaderKind) {
            view_.SetText(DlgControl::Execute, "Leave Bootloader");
        }
    }

    // A wired board takes precedence: the interface is fixed to USB and both radios are locked.
    // The choice is open only while no board is there or Bluetooth is shown.
    if (displayedKind_ != kBluetoothKind && !noDevice) {
        interfaceMode_ = kInterfaceUsb;
        view_.SetInterfaceRadio(interfaceMode_);
        view_.SetEnabled(DlgControl::BluetoothList, false);
    }
    const bool radios = displayedKind_ == kBluetoothKind || noDevice;
    view_.SetEnabled(DlgControl::RadioUsb, radios);
    view_.SetEnabled(DlgControl::RadioBluetooth, radios);

    // A chosen robot counts as present even without a board on USB. Send also needs a loaded file.
    const bool present = displayedKind_ != 0 || !view_.SelectedBluetoothDevice().empty();
    view_.SetEnabled(DlgControl::Autodetect, present && canAutodetect_);
    view_.SetEnabled(DlgControl::ReceiveFile, present && canReceive_);
    view_.SetEnabled(DlgControl::Erase, present && canErase_);
    view_.SetEnabled(DlgControl::UpdateBootloader, present && canUpdateBootloader_);
    view_.SetEnabled(DlgControl::Send, present && fileLoaded_);
    view_.SetEnabled(DlgControl::Execute, present);

    // The chip list comes before PopulateDeviceStructure, which can fail with code 38 for a kind
    // out of range; the description is already set by then.
    FillChipList(displayedKind_);
    view_.SetText(DlgControl::Description, row.description);
    PopulateDeviceStructure();
    // ReadArea copies this into the image's block size when a program is received.
    program_.requestedBlockSize = row.blockSize;
    return !noDevice;
}

void CCorvanev3Dlg::FillChipList(int kind)
{
    chipList_.clear();
    view_.SetChipList(chipList_);
    const ChipListRow& row = ChipListTable::Row(kind);
    // These boards get a built-in list: no table is read, no entry is selected here, and the chip
    // and table names keep their values.
    if (row.fixedArmList) {
        chipList_ = ChipListTable::ArmChips();
        view_.SetChipList(chipList_);
        return;
    }
    if (!row.table) {
        return;
    }
    // A default chip replaces the earlier selection on every refresh. A chip from the command line
    // goes before it only where the row allows that; a row without a default keeps the name
    // already set.
    if (row.defaultChip) {
        selectedChipName_ = row.commandLineFirst && !switches_.chipName.empty()
                                ? switches_.chipName
                                : std::string(row.defaultChip);
    }
    chipTableName_ =
        switches_.chipTableFile.empty() ? std::string(row.table) : switches_.chipTableFile;
    std::vector<std::string> names;
    ParseCsvFile().ListColumn(chipTableName_, names, 1);
    // The prompt takes index 0 and moves the table's names down by one. GetSelectedChip turns it
    // back into an empty name, and BlockSizeFromChipList counts positions with it included.
    chipList_.push_back(ChipListTable::kSelectChip);
    chipList_.insert(chipList_.end(), names.begin(), names.end());
    view_.SetChipList(chipList_);
    if (selectedChipName_.empty()) {
        view_.SelectChip(0);
        return;
    }
    for (std::size_t i = 0; i < chipList_.size(); ++i) {
        if (StartsWithIgnoringCase(chipList_[i], selectedChipName_)) {
            view_.SelectChip(static_cast<int>(i));
            return;
        }
    }
}

std::string CCorvanev3Dlg::GetSelectedChip() const
{
    const std::string text = view_.SelectedChipText();
    // The prompt entry is no chip, so it must not reach the drivers or the table lookup as a name.
    return EqualsIgnoringCase(text, ChipListTable::kSelectChip) ? std::string() : text;
}

void CCorvanev3Dlg::PopulateDeviceStructure()
{
    // firstDeviceKind_ is not reset along with these, so with no device in the list it keeps the
    // kind of an earlier board; RunAttempt allows for that.
    hasEeprom_ = hasConfig_ = false;
    bool first = true;
    for (const auto& device : scheduler_.Devices()) {
        const int kind = device->GetBoardType();
        // Every device has to be of a known kind, from 1 to kDeviceKindCount - 1, even though only
        // the first one sets the members below.
        if (kind < 1 || kind >= kDeviceKindCount) {
            CORVANE_FAIL(38, "CCorvanev3Dlg::PopulateDeviceStructure");
        }
        bool eeprom = false;
        bool config = false;
        device->GetOptionalAreas(&eeprom, &config);
        if (first) {
            hasEeprom_ = eeprom;
            hasConfig_ = config;
            firstDeviceKind_ = kind;
            first = false;
        }
    }
}

void CCorvanev3Dlg::ShowNoDevice()
{
    // This changes the window alone. displayedKind_ and the can... members keep their values until
    // the next RefreshDevice.
    for (const int picture : DeviceDisplayTable::AllPictures()) {
        view_.ShowPicture(picture, 0, false);
    }
    view_.ShowPicture(DeviceDisplayTable::kNoDeviceSmallPicture,
                      DeviceDisplayTable::kNoDeviceSmallBitmap, true);
    view_.ShowPicture(DeviceDisplayTable::kNoDeviceLargePicture,
                      DeviceDisplayTable::kNoDeviceLargeBitmap, true);
    view_.SetEnabled(DlgControl::ChipList, false);
    view_.SetEnabled(DlgControl::ConfigToggle, true);
    view_.SetText(DlgControl::Description, "No Device Detected");
    view_.SetWaitCursor(false);
}

void CCorvanev3Dlg::UpdateControls(bool enabled)
{
    // Called with false to lock the window for an operation and with true to give back what the
    // present state allows. Buttons come back according to fileLoaded_, displayedKind_ and the
    // can... members, so those must be up to date before a call with true.
    view_.ShowPicture(kFileLoadedPicture, kFileLoadedBitmap, fileLoaded_);
    view_.SetEnabled(DlgControl::OpenFile, enabled);
    view_.SetEnabled(DlgControl::ClearWindow, enabled);
    view_.SetEnabled(DlgControl::Exit, enabled);
    view_.SetEnabled(DlgControl::Reload, enabled && !view_.GetText(DlgControl::FileName).empty());
    view_.SetEnabled(DlgControl::SaveFile, enabled && fileLoaded_);
    view_.SetEnabled(DlgControl::ClearFile, enabled && fileLoaded_);
    const bool board = enabled && displayedKind_ != 0;
    view_.SetEnabled(DlgControl::Send, board && fileLoaded_);
    view_.SetEnabled(DlgControl::Execute, board);
    view_.SetEnabled(DlgControl::Erase, board && canErase_);
    view_.SetEnabled(DlgControl::Autodetect, board && canAutodetect_);
    view_.SetEnabled(DlgControl::UpdateBootloader, board && canUpdateBootloader_);
    view_.SetEnabled(DlgControl::ReceiveFile, board && canReceive_);
}

// --- unattended run ------------------------------------------------------------------------

void CCorvanev3Dlg::StartUnattended()
{
    // 1 means that the run still waits for a board. Any other value ends the wait: 2 is set when a
    // job starts or the run gives up, and 0 when the job has come through.
    unattendedState_ = 1;
    if (switches_.BT) {
        OpenBluetoothDialog(207);
        return;
    }
    if (switches_.pvrename) {
        OpenBluetoothDialog(224);
        return;
    }
    if (!RunsUnattended()) {
        return;
    }
    if (job_ == UnattendedJob::Read) {
        // A file that cannot be saved is found out before the board is waited for and read.
        try {
            if (Extension(jobFile_).empty()) {
                CORVANE_FAIL_DETAIL(5, "CCorvanev3Dlg::StartUnattended",
                                    UserProgram::UnrecognisedTypeDetail(jobFile_));
            }
            if (!program_.CreateFileType(jobFile_)) {
                CORVANE_FAIL_DETAIL(15, "CCorvanev3Dlg::StartUnattended",
                                    UserProgram::UnrecognisedTypeDetail(jobFile_));
            }
            // The save's own first step, tried now: its temporary file beside the target.
            const AtomicFileWriter probe(jobFile_, AtomicFileWriter::Durability::Unsynced);
            if (!probe.IsOpen()) {
                CORVANE_FAIL_DETAIL(8, "CCorvanev3Dlg::StartUnattended",
                                    jobFile_ + ": " + probe.Error());
            }
        } catch (const CorvaneException& failure) {
            view_.ShowFailureReport(failure, false);
            EndDialog(0);
            return;
        }
    }
    // Tried before any board is looked for, and already reported when it fails.
    if (job_ == UnattendedJob::Write && switches_.programFileGiven &&
        !ProgramFileLoads(switches_.programFile)) {
        EndDialog(0);
        return;
    }
    scheduler_.ClearDevices();
    try {
        scheduler_.Enumerate(true);
    } catch (const CorvaneException& failure) {
        // A listed board could not be held (for instance no permission to open it): report it
        // and end the run with its code.
        view_.ShowFailureReport(failure, false);
        EndDialog(0);
        return;
    }
    const USBDevice* first = scheduler_.FirstDevice();
    // With this switch and no board on USB, the program goes to a robot over Bluetooth through the
    // send dialog instead of the wait box.
    if (switches_.pv && job_ == UnattendedJob::Write && (!first || first->Info().kind == 0)) {
        OpenBluetoothDialog(209);
        return;
    }
    waitBox_ = std::make_unique<NoGuiDlgBox>(*this, view_);
    waitBox_->OnInitDialog();
    // A board that was already attached can be dealt with while the box is initialised. The box is
    // shown only if the run is still waiting after that.
    if (unattendedState_ == 1) {
        waitBox_->Show();
    } else {
        FinishUnattended();
    }
}

bool CCorvanev3Dlg::ProgramFileLoads(const std::string& path)
{
    // A file that is missing or damaged is reported before anyone waits for a board; the
    // attempt loads it again with the board's block size.
    NullProgressSink progress;
    // A trial image of its own with a silent progress sink: the check moves no progress bar and
    // leaves program_ as it is.
    UserProgram trial(progress);
    trial.requestedBlockSize = UnattendedKindTable::Row(kNoDeviceKind).blockSize;
    // Carried over so that a binary file, which records no address, is tried at the same start as
    // in the real load.
    trial.binaryBase = program_.binaryBase;
    try {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            CORVANE_FAIL_DETAIL(8, "CCorvanev3Dlg::StartUnattended", "no such file: " + path);
        }
        trial.Load(path);
        return true;
    } catch (const CorvaneException& failure) {
        view_.ShowFailureReport(failure, false);
        return false;
    }
}

int CCorvanev3Dlg::NoGuiProcessing(WaitingDialog& box)
{
    DeviceKindCounts counts{};
    // The list is built anew on every call, because this runs again for each look at the boards.
    scheduler_.ClearDevices();
    try {
        scheduler_.Enumerate(true, &counts);
        PopulateDeviceStructure();
    } catch (const CorvaneException& failure) {
        // A board that cannot be held (for instance no permission to open it) or of a kind
        // nobody knows: report it and end the run with its code.
        view_.ShowFailureReport(failure, false);
        unattendedState_ = 2;
        return unattendedState_;
    }
    bool present = false;
    // While a job runs `present` stays false, and the state test below keeps a second attempt from
    // starting on top of it.
    if (!runInProgress_) {
        present = firstDeviceKind_ != 0;
    }
    // Set back to the bare command line on each pass, so defaults that RunAttempt filled in for
    // one board do not carry over to the next.
    selectedChipName_ = switches_.chipName;
    chipTableName_ = switches_.chipTableFile;
    if (unattendedState_ == 1 && !runInProgress_) {
        if (present) {
            box.Hide();
            try {
                RunAttempt(counts);
            } catch (const CorvaneException& failure) {
                // RunAttempt leaves this set when the job throws, and further attempts would be
                // blocked.
                runInProgress_ = false;
                // The board needs a switch that was not given. The state stays 1, so the run goes
                // on waiting for another board.
                if (failure.code == 50) {
                    ShowMismatch("Unexpected device attached", true);
                } else {
                    // The board is there but the attempt failed: waiting for a board would
                    // never end. One that cannot be opened (17, a KX330 held by another program)
                    // ends the run with its code; one that answered wrongly is probed again.
                    view_.ShowFailureReport(failure, false);
                    if (failure.code == 17) {
                        unattendedState_ = 2;
                    } else {
                        return ProbeAgain(box);
                    }
                }
            }
        } else {
            box.Show();
        }
    }
    return unattendedState_;
}

int CCorvanev3Dlg::ProbeAgain(WaitingDialog& box)
{
    // A failure after loading ends the run. One before it came from a board that is attached
    // but answered wrongly while it was probed: no device change will come for it, so it is
    // probed again a few times, and then the run ends with its failure.
    if (unattendedState_ != 1) {
        return unattendedState_;
    }
    const USBDevice* first = scheduler_.FirstDevice();
    const std::string board = first ? "the " + DeviceKindName(first->Info().kind) : "the board";
    // NoGuiProcessing and this method call each other, and the counter ends that. With a limit of
    // 3 the first failure announces "2 of 3", the second "3 of 3", and the third gives up.
    if (++probeFailures_ >= kMaxProbes) {
        view_.ShowWarning(board + " answered wrongly each of the " + std::to_string(kMaxProbes) +
                          " times it was probed; giving up");
        unattendedState_ = 2;
        return unattendedState_;
    }
    view_.ShowWarning(board + " answered wrongly while it was probed; probing it again (" +
                      std::to_string(probeFailures_ + 1) + " of " + std::to_string(kMaxProbes) +
                      ")");
    return NoGuiProcessing(box);
}

void CCorvanev3Dlg::RunAttempt(DeviceKindCounts& counts)
{
    USBDevice* board = scheduler_.FirstDevice();
    if (!board) {
        return;  // present only by an earlier attempt's record
    }
    const int kind = board->Info().kind;
    const UnattendedKindRow& row = UnattendedKindTable::Row(kind);
    // Code 50 is raised while the state is still 1, so NoGuiProcessing can name the missing switch
    // and keep waiting.
    if (BoardSwitchesApply() && row.requiredSwitch && !(switches_.*row.requiredSwitch)) {
        CORVANE_FAIL(50, "CCorvanev3Dlg::NoGuiProcessing");
    }
    program_.requestedBlockSize = row.blockSize;
    // The command line wins, then the row's default for this kind of board, then an empty name.
    // The chip table follows the same order.
    selectedChipName_ = !switches_.chipName.empty() ? switches_.chipName
                        : row.defaultChip           ? std::string(row.defaultChip)
                                                    : std::string();
    chipTableName_ = !switches_.chipTableFile.empty() ? switches_.chipTableFile
                     : row.defaultTable               ? std::string(row.defaultTable)
                                                      : std::string();
    WarnIgnoredChip(kind);
    // The check has reported its own result and set the state, so there is nothing left to do
    // here.
    if (!CheckDeviceHandled(counts)) {
        return;
    }
    PrepareKx330();
    // Set before the job starts: if the job throws, the state stays 2 and the run ends instead of
    // probing the board again. Only a job that returns gets as far as 0.
    unattendedState_ = 2;
    runInProgress_ = true;
    RunJob();
    unattendedState_ = 0;
    runInProgress_ = false;
}

bool CCorvanev3Dlg::CheckDeviceHandled(DeviceKindCounts& counts)
{
    try {
        CheckDevice(counts);
        return true;
    } catch (const CorvaneException& failure) {
        // After a mismatch the state stays 1 and the run waits for the right board. After another
        // failure it stays 1 only when a retry was asked for; otherwise 2 ends the run.
        if (IsDeviceMismatch(failure.code)) {
            ShowMismatch(failure.message);
        } else if (!view_.ShowFailureReport(failure, true)) {
            unattendedState_ = 2;
        }
        return false;
    }
}

void CCorvanev3Dlg::CheckDevice(DeviceKindCounts& counts)
{
    if (!RunsUnattended()) {
        return;
    }
    // The counts are filled again at this point, so the check judges what is attached now. Check
    // gives 0 for a match and otherwise the failure code to raise.
    scheduler_.Enumerate(false, &counts);
    if (const int code = DeviceCheckRules::Check(switches_, counts)) {
        CORVANE_FAIL(code, "CCorvanev3Dlg::CheckDevice");
    }
}

const DeviceDisplayRow& CCorvanev3Dlg::JobRow() const
{
    const USBDevice* first = scheduler_.FirstDevice();
    return DeviceDisplayTable::Row(first ? first->Info().kind : 0);
}

void CCorvanev3Dlg::RunJob()
{
    switch (job_) {
        case UnattendedJob::Write:
            // A failing load throws to NoGuiProcessing, while SendFile reports its failures itself
            // and leaves the code in LastFailureCode.
            LoadFile(switches_.programFile);
            SendFile();
            break;
        case UnattendedJob::Read:
            // SendFile resets this for a write; the other two jobs have to do it themselves, or an
            // older code would count as theirs.
            LastFailureCode = 0;
            // The same rule as the window's Receive button: a board that cannot be read back
            // (its bootloader only takes programs) is refused rather than saved as a blank file.
            if (!JobRow().canReceive) {
                CORVANE_FAIL(16, "CCorvanev3Dlg::RunJob");
            }
            if (const USBDevice* first = scheduler_.FirstDevice();
                first && !CapabilityOfKind(first->Info().kind).canReadBack) {
                CORVANE_FAIL_DETAIL(16, "CCorvanev3Dlg::RunJob",
                                    "the " + DeviceKindName(first->Info().kind) +
                                        " board cannot send its memory back");
            }
            ReceiveFromDevice();
            // After a stop the image has been cleared, and saving it would fail with code 2 on top
            // of the stop.
            if (!stopped_) {
                SaveFile(jobFile_, Extension(jobFile_));
            }
            break;
        case UnattendedJob::Erase:
            LastFailureCode = 0;
            if (!JobRow().canErase) {
                CORVANE_FAIL(16, "CCorvanev3Dlg::RunJob");
            }
            AppendLog("Erasing device, please wait!\r\n");
            EraseFromDevice();
            break;
    }
}

void CCorvanev3Dlg::ShowMismatch(const std::string& heading, bool hintSwitch)
{
    const USBDevice* first = scheduler_.FirstDevice();
    const std::string description = first ? first->Info().description : std::string();
    std::string text = heading + ":\n\nCmdLine Switches = " + SwitchesText::Build(arguments_) +
                       "\nDevice Attached = " + description;
    // A board refused for want of its switch: the switch that would accept it.
    std::string boardSwitch;
    // The hint is given only when the caller knows that the missing switch is the reason; other
    // mismatches show just the switches and the board.
    if (first && hintSwitch) {
        if (const auto flag = UnattendedKindTable::Row(first->Info().kind).requiredSwitch) {
            boardSwitch = "-" + std::string(CCustomCommandLineInfo::SwitchName(flag));
            text += "\nThis board is accepted with " + boardSwitch + ".";
        }
    }
    view_.ShowMessageBox(text, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    // A switch name is found only when there is a first board, so `first` is not null here.
    if (!boardSwitch.empty()) {
        view_.ShowUnacceptedBoard(DeviceKindName(first->Info().kind), boardSwitch);
    }
}

void CCorvanev3Dlg::WarnIgnoredChip(int kind)
{
    // Boards without a chip table (the ARM boards) take no chip.
    if (UnattendedKindTable::Row(kind).defaultTable) {
        return;
    }
    std::string given;
    if (!switches_.chipName.empty()) {
        given = "-chip " + switches_.chipName;
    }
    if (!switches_.chipTableFile.empty()) {
        // With both given the warning starts "-chip X and -csv t.csv ignored"; with a table alone
        // the " and " is left out.
        given += (given.empty() ? "" : " and ") + std::string("-csv ") + switches_.chipTableFile;
    }
    if (given.empty()) {
        return;
    }
    view_.ShowWarning(given + " ignored: the " + DeviceKindName(kind) + " takes no chip.");
}

void CCorvanev3Dlg::EndUnattended()
{
    // Kept aside because the failed start below can put its own code into LastFailureCode.
    const int runFailure = LastFailureCode;
    // A stopped board stays where it stopped, in its bootloader: its program may be incomplete.
    try {
        if (!stopped_) {
            ExecuteProgram();
        }
    } catch (const CorvaneException& failure) {
        // The board could not start its program. After a failed run that follows from the
        // failure that ended it (a board gone or out of step cannot start either): it is told as
        // a consequence, not said again when it is the same failure, and the run's failure stays
        // the exit code. Otherwise it is the failure.
        if (runFailure != 0) {
            if (failure.code != runFailure) {
                view_.ShowWarning("after failure " + std::to_string(runFailure) +
                                  " the board could not start its program either: " +
                                  failure.Summary());
            }
            LastFailureCode = runFailure;
        } else {
            view_.ShowFailureReport(failure, false);
        }
    }
    // A Ctrl-C or SIGTERM ends the run at once.
    if (!Cancel().Requested()) {
        PumpWait(1000);
    }
    EndDialog(0);
}

void CCorvanev3Dlg::FinishUnattended()
{
    // Here the box goes before the board is started and the run ends; CancelUnattended does it the
    // other way round and keeps the box until the run has ended.
    DestroyWaitBox();
    EndUnattended();
}

void CCorvanev3Dlg::CancelUnattended()
{
    EndUnattended();
    DestroyWaitBox();
}

void CCorvanev3Dlg::OpenBluetoothDialog(int resource)
{
    // The dialogs hold a reference to this view, so it is made first and has to live as long as
    // they do.
    bluetoothView_ = view_.CreateBluetoothDialog(resource);
    switch (resource) {
        case 207:
            settingsDialog_ = std::make_unique<BTProgramDlgBox>(*this, *bluetoothView_);
            settingsDialog_->OnInitDialog();
            break;
        case 224:
            renameDialog_ = std::make_unique<PVRenameDlgBox>(*this, *bluetoothView_);
            renameDialog_->OnInitDialog();
            break;
        default:
            sendDialog_ = std::make_unique<VettleDlgBox>(*this, *bluetoothView_);
            sendDialog_->OnInitDialog();
            // The dialog may already have closed itself while it was initialised.
            if (!sendDialog_->Exists()) {
                break;
            }
            if (unattendedState_ == 1) {
                sendDialog_->Show();
            } else {
                sendDialog_->OnExit();  // a robot on USB took the program meanwhile
            }
            break;
    }
}

// The object stays allocated after its window has closed, and callers get null from then on. The
// three accessors that follow work the same way.
VettleDlgBox* CCorvanev3Dlg::SendDialog()
{
    return sendDialog_ && sendDialog_->Exists() ? sendDialog_.get() : nullptr;
}

BTProgramDlgBox* CCorvanev3Dlg::BluetoothSettingsDialog()
{
    return settingsDialog_ && settingsDialog_->Exists() ? settingsDialog_.get() : nullptr;
}

PVRenameDlgBox* CCorvanev3Dlg::RenameDialog()
{
    return renameDialog_ && renameDialog_->Exists() ? renameDialog_.get() : nullptr;
}

NoGuiDlgBox* CCorvanev3Dlg::WaitBox()
{
    return waitBox_ && waitBox_->Exists() ? waitBox_.get() : nullptr;
}

void CCorvanev3Dlg::DestroyWaitBox()
{
    if (waitBox_) {
        // Closes the box but keeps the object, so a handler of the box that is still running does
        // not lose it.
        waitBox_->Destroy();
    }
}

// --- DeviceHost ----------------------------------------------------------------------------

ProgressSink& CCorvanev3Dlg::Progress()
{
    // Hands out progress_ and not the view's bar, so that ReportStop can tell the phase and
    // percentage at which an operation was stopped.
    return progress_;
}

void CCorvanev3Dlg::AppendLog(const std::string& text)
{
    log_.Append(text);
}

MessageBoxResult CCorvanev3Dlg::ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                               MessageBoxIcon icon)
{
    return view_.ShowMessageBox(text, buttons, icon);
}

void CCorvanev3Dlg::PumpWait(int milliseconds)
{
    view_.PumpWait(milliseconds);
}

void CCorvanev3Dlg::ShowTilecoresDebug(USBTilecoreDriver& driver)
{
    // The dialog lives on this stack frame, so the view must be done with it when the call
    // returns.
    CTilecoresDebug dialog(driver, this);
    view_.ShowTilecoresDebug(dialog);
}
