/*
 * Builds the main window's widgets and menus and carries clicks, device changes and closing to the
 * CCorvanev3Dlg behaviour, which works back on the window through the view methods further down.
 * Handlers of that behaviour enter through Dispatch, which runs one operation at a time under
 * busy_. A close or a device change that comes in meanwhile is kept in closePending_ or
 * changePending_ and taken up when the operation returns. Widgets are found by their DlgControl in
 * controls_, which has to be filled before handlers are connected. Finished can be emitted from
 * within Start, so listeners connect before it is called.
 */
#include "gui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <set>

#include "Dialog/BTProgramDlgBox.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/DeviceDisplayTable.h"
#include "Dialog/NoGuiDlgBox.h"
#include "Dialog/PVRenameDlgBox.h"
#include "Dialog/VettleDlgBox.h"
#include "USB/framework/DeviceBus.h"
#include "gui/BTProgramDlgWindow.h"
#include "gui/BoardArtwork.h"
#include "gui/CAboutDlg.h"
#include "gui/ErrorReportDlg.h"
#include "gui/PVRenameDlgWindow.h"
#include "gui/TilecoresDebugWindow.h"
#include "gui/VettleDlgWindow.h"
#include "gui/VisualStyle.h"
#include "gui/WaitBoxWindow.h"
#include "gui/WebAddresses.h"
#include "gui/WebLauncher.h"
#include "gui/WidgetText.h"

namespace {

// The one picture control that belongs to the file slot; the two sets below sort the others into
// the small and the large slot.
constexpr int kFileLoadedPicture = 1033;
const QSize kSmallSize(64, 48);
const QSize kLargeSize(220, 165);
const QSize kFileSize(32, 24);
const QSize kToggleSize(48, 36);
// How often the bus is asked for device changes when it offers no descriptor to watch.
constexpr int kPollMs = 250;
const char* const kFileFilter =
    "Hex Files(*.hex);;s19 File Record(*.s19);;Binary Files(*.bin);;All Files (*.*)";

// Picture controls that sit in the small slot (top right) and in the large one.
const std::set<int>& SmallPictures()
{
    // Filled once, on the first call; later calls return the same set. The loop includes
    // kDeviceKindCount itself, so DeviceDisplayTable must answer for one row more than the count.
    // Rows that share a picture control leave a single entry.
    static const std::set<int> pictures = [] {
        std::set<int> list;
        for (int kind = 0; kind <= kDeviceKindCount; ++kind) {
            list.insert(DeviceDisplayTable::Row(kind).smallPicture);
        }
        return list;
    }();
    return pictures;
}

// Reads the same rows as SmallPictures but the other column. A control number present in both sets
// would count for both slots in ShownBitmap.
const std::set<int>& LargePictures()
{
    static const std::set<int> pictures = [] {
        std::set<int> list;
        for (int kind = 0; kind <= kDeviceKindCount; ++kind) {
            list.insert(DeviceDisplayTable::Row(kind).largePicture);
        }
        return list;
    }();
    return pictures;
}

// An empty tooltip sets none. The pointer is dereferenced for that test, so it must not be null.
QPushButton* Button(const char* text, const char* tooltip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    if (*tooltip) {
        button->setToolTip(tooltip);
    }
    return button;
}

}  // namespace

// progressBar_ is created in the initialiser list because progress_ is bound to it there;
// BuildControls later registers it and lays it out.
MainWindow::MainWindow(const FrontEndRequest& request, std::ostream* logEcho,
                       USBScheduler::ProbeTable probeOrder)
    : progressBar_(new QProgressBar(this)), progress_(*progressBar_, pump_)
{
    setWindowTitle("Corvane");
    setObjectName("CCorvanev3Dlg");
    setWindowIcon(QIcon(BoardArtwork::Picture(BoardArtwork::kAppIcon, QSize(64, 64))));
    // A window of its own with the usual title-bar buttons, not a dialog over another window.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The order matters: BuildMenus hangs the menu bar on the layout that BuildControls creates.
    // Both run before dialog_ exists, which works because their lambdas read dialog_ when a click
    // arrives, not when they are connected.
    BuildControls();
    BuildMenus();
    waitBox_ = new WaitBoxWindow([this] { CancelWaiting(); }, nullptr);
    dialog_ = std::make_unique<CCorvanev3Dlg>(request.switches, request.arguments, *this, logEcho,
                                              std::move(probeOrder));
    // The Bluetooth link's workers post; their messages are handled on this thread.
    dialog_->LinkMessages().SetNotifier([this] {
        // The queued call runs in this window's thread, whichever thread posted. It does not pass
        // through Dispatch, so link messages are handled even when busy_ is set and events are
        // being processed.
        QMetaObject::invokeMethod(
            this, [this] { dialog_->ProcessLinkMessages(); }, Qt::QueuedConnection);
    });
    dialog_->SetVerify(request.verify);
    dialog_->SetBinaryBase(request.binaryBase);
    // Comes last, since a change reported from here on is passed to dialog_.
    WatchDeviceChanges();
}

MainWindow::~MainWindow()
{
    // The subscription ends first, so that no device change is passed to a dialog_ that is already
    // gone.
    deviceChanges_.reset();
    // The override cursor belongs to the whole application and would otherwise outlive the window.
    SetWaitCursor(false);
    // dialog_ was given this window as its view, so it goes while the widgets and waitBox_ still
    // exist. The child widgets are deleted after this body, by the QWidget destructor.
    dialog_.reset();
    delete waitBox_;
}

void MainWindow::BuildControls()
{
    // Registers a widget under its DlgControl, which is how Control and OnClick find it, and names
    // it after the number: value 7 gives "control7". It returns a plain QWidget*, hence the casts
    // around the calls below.
    auto add = [this](DlgControl control, QWidget* widget) {
        controls_[control] = widget;
        widget->setObjectName(QString("control%1").arg(static_cast<int>(control)));
        return widget;
    };

    auto* fileName = static_cast<QLineEdit*>(add(DlgControl::FileName, new QLineEdit(this)));
    auto* open = add(DlgControl::OpenFile,
                     Button("...", "Opens a browser window to select a file to load", this));
    auto* reload = add(DlgControl::Reload,
                       Button("R", "Reloads the file written in the adjacent text box", this));
    open->setMaximumWidth(36);
    reload->setMaximumWidth(36);
    auto* fileSize = static_cast<QLineEdit*>(add(DlgControl::FileSize, new QLineEdit(this)));
    fileSize->setMaximumWidth(90);
    auto* receive =
        add(DlgControl::ReceiveFile,
            Button("Receive File", "Receives the data from the connected device", this));
    auto* save =
        add(DlgControl::SaveFile,
            Button("Save File", "Opens a browser window to save the data to a file", this));
    auto* clear = add(DlgControl::ClearFile,
                      Button("Clear File", "Clears the data saved into Corvanes memory", this));

    log_ = static_cast<QPlainTextEdit*>(add(DlgControl::Log, new QPlainTextEdit(this)));
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setMinimumSize(360, 220);
    QFont logFont("Monospace");
    // The hint lets Qt choose another fixed-width font where no family called Monospace is
    // installed.
    logFont.setStyleHint(QFont::TypeWriter);
    log_->setFont(logFont);
    auto* clearWindow =
        add(DlgControl::ClearWindow, Button("Clear Window", "Clears the window of text", this));
    add(DlgControl::Progress, progressBar_);
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);

    auto* description = static_cast<QLineEdit*>(add(DlgControl::Description, new QLineEdit(this)));
    description->setReadOnly(true);
    description->setFocusPolicy(Qt::NoFocus);
    description->setAlignment(Qt::AlignCenter);
    smallPicture_ = new QLabel(this);
    smallPicture_->setFixedSize(kSmallSize);
    largePicture_ = new QLabel(this);
    largePicture_->setFixedSize(kLargeSize);
    largePicture_->setAlignment(Qt::AlignCenter);
    filePicture_ = new QLabel(this);
    filePicture_->setFixedSize(kFileSize);
    filePicture_->setToolTip("A program is loaded");
    chips_ = static_cast<QComboBox*>(add(DlgControl::ChipList, new QComboBox(this)));
    chips_->setMaxVisibleItems(16);
    configToggle_ = static_cast<QToolButton*>(add(DlgControl::ConfigToggle, new QToolButton(this)));
    configToggle_->setToolTip("Click to Enable/Disable writing to config");
    configToggle_->setIconSize(kToggleSize);
    configToggle_->setAutoRaise(true);
    auto* configText = add(DlgControl::ConfigText, new QLabel(this));

    auto* interface = new QGroupBox("Interface", this);
    radioUsb_ =
        static_cast<QRadioButton*>(add(DlgControl::RadioUsb, new QRadioButton("USB", interface)));
    radioBluetooth_ = static_cast<QRadioButton*>(
        add(DlgControl::RadioBluetooth, new QRadioButton("Bluetooth", interface)));
    // Both radio buttons have the group box as parent, which makes them exclusive: checking one
    // unchecks the other. The Bluetooth list starts disabled to match USB.
    radioUsb_->setChecked(true);
    bluetooth_ = static_cast<QComboBox*>(add(DlgControl::BluetoothList, new QComboBox(interface)));
    bluetooth_->setEnabled(false);
    auto* interfaceLayout = new QGridLayout(interface);
    interfaceLayout->addWidget(radioUsb_, 0, 0);
    interfaceLayout->addWidget(radioBluetooth_, 0, 1);
    interfaceLayout->addWidget(bluetooth_, 1, 0, 1, 2);

    auto* send = static_cast<QPushButton*>(add(
        DlgControl::Send, Button("Send", "Sends the loaded data to the connected device", this)));
    send->setDefault(true);
    auto* execute =
        add(DlgControl::Execute, Button("Execute", "Runs the current program on chip", this));
    auto* erase = add(DlgControl::Erase, Button("Erase", "Erases the chips memory", this));
    auto* autodetect =
        add(DlgControl::Autodetect,
            Button("Autodetect", "Attempts to autodetect the chip in the board", this));
    auto* bootloader =
        add(DlgControl::UpdateBootloader,
            Button("Update Bootloader", "Updates the bootloader of the connected device", this));
    auto* exit = add(DlgControl::Exit, Button("Exit", "Exits the program", this));

    // File rows across the top, the log on the left, the board on the right, operations below.
    auto* fileRows = new QGridLayout;
    fileRows->addWidget(new QLabel("File Name", this), 0, 0);
    fileRows->addWidget(fileName, 0, 1, 1, 4);
    fileRows->addWidget(open, 0, 5);
    fileRows->addWidget(reload, 0, 6);
    fileRows->addWidget(new QLabel("File Size", this), 1, 0);
    fileRows->addWidget(fileSize, 1, 1);
    fileRows->addWidget(receive, 1, 2);
    fileRows->addWidget(save, 1, 3);
    fileRows->addWidget(clear, 1, 4);
    fileRows->setColumnStretch(1, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(fileRows, 1);
    top->addWidget(filePicture_, 0, Qt::AlignBottom);
    top->addWidget(smallPicture_, 0, Qt::AlignTop);

    auto* logColumn = new QVBoxLayout;
    logColumn->addWidget(log_, 1);
    auto* logBottom = new QHBoxLayout;
    logBottom->addWidget(progressBar_, 1);
    logBottom->addWidget(clearWindow);
    logColumn->addLayout(logBottom);

    auto* boardColumn = new QVBoxLayout;
    boardColumn->addWidget(description);
    boardColumn->addWidget(largePicture_, 0, Qt::AlignHCenter);
    boardColumn->addWidget(chips_);
    auto* config = new QHBoxLayout;
    config->addWidget(configToggle_);
    config->addWidget(configText, 1);
    boardColumn->addLayout(config);
    boardColumn->addWidget(interface);
    boardColumn->addStretch(1);

    auto* middle = new QHBoxLayout;
    middle->addLayout(logColumn, 1);
    middle->addLayout(boardColumn);

    auto* operations = new QHBoxLayout;
    // send is a QPushButton* and the others are QWidget*; without the cast the list would have no
    // single element type and the loop would not compile.
    for (QWidget* button : {static_cast<QWidget*>(send), execute, erase, autodetect, bootloader}) {
        operations->addWidget(button);
    }
    operations->addStretch(1);
    operations->addWidget(exit);

    // Installs the layout on the window. BuildMenus casts layout() back to QVBoxLayout, so the
    // outermost layout has to stay of that type.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(operations);

    // As the window opens nothing is loaded and no file is named: nothing to reload, save or
    // clear yet.
    for (QWidget* needsFile : {reload, save, clear}) {
        needsFile->setEnabled(false);
    }
    setMinimumSize(720, 520);
    // Reload follows the File Name box as the user types, by the rule the behaviour applies.
    connect(fileName, &QLineEdit::textEdited, this, [this, reload](const QString& text) {
        // textEdited is raised by typing but not by setText, so a name set from code does not pass
        // here. During an operation the button is left in the state the operation gave it.
        if (!busy_) {
            reload->setEnabled(!text.isEmpty());
        }
    });

    OnClick(DlgControl::OpenFile, &CCorvanev3Dlg::OnBnClickedBtnOpenFile);
    OnClick(DlgControl::Reload, &CCorvanev3Dlg::OnBnClickedBtnReload);
    OnClick(DlgControl::ReceiveFile, &CCorvanev3Dlg::OnBnClickedBtnReceiveFile);
    OnClick(DlgControl::SaveFile, &CCorvanev3Dlg::OnBnClickedBtnSaveFile);
    OnClick(DlgControl::ClearFile, &CCorvanev3Dlg::OnBnClickedBtnClearFile);
    OnClick(DlgControl::ClearWindow, &CCorvanev3Dlg::OnBnClickedBtnClearWindow);
    OnClick(DlgControl::Send, &CCorvanev3Dlg::OnBnClickedBtnSend);
    OnClick(DlgControl::Execute, &CCorvanev3Dlg::OnBnClickedBtnExecute);
    OnClick(DlgControl::Erase, &CCorvanev3Dlg::OnBnClickedBtnErase);
    OnClick(DlgControl::Autodetect, &CCorvanev3Dlg::OnBnClickedBtnAutodetect);
    OnClick(DlgControl::UpdateBootloader, &CCorvanev3Dlg::OnBnClickedBtnBootloader);
    OnClick(DlgControl::Exit, &CCorvanev3Dlg::OnBnClickedBtnExit);
    OnClick(DlgControl::ConfigToggle, &CCorvanev3Dlg::OnBnClickedBtnConfig);
    OnClick(DlgControl::RadioUsb, &CCorvanev3Dlg::OnBnClickedRadioUsb);
    OnClick(DlgControl::RadioBluetooth, &CCorvanev3Dlg::OnBnClickedRadioBluetooth);
}

// The control must already be registered, since at() throws for an unknown one, and must be a
// QAbstractButton, since the cast is unchecked. The signal used is clicked, which setChecked does
// not raise, so SetInterfaceRadio does not run a radio button's handler.
void MainWindow::OnClick(DlgControl control, void (CCorvanev3Dlg::*handler)())
{
    auto* button = static_cast<QAbstractButton*>(controls_.at(control));
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { Dispatch([this, handler] { ((*dialog_).*handler)(); }); });
}

// Menu commands take the same handlers as the buttons and the same way through Dispatch, so a
// command chosen during an operation is refused just as a click is.
QAction* MainWindow::AddCommand(QMenu* menu, const char* text, void (CCorvanev3Dlg::*handler)())
{
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this,
            [this, handler] { Dispatch([this, handler] { ((*dialog_).*handler)(); }); });
    return action;
}

void MainWindow::BuildMenus()
{
    menus_ = new QMenuBar(this);
    QMenu* file = menus_->addMenu("&File");
    AddCommand(file, "&Open File", &CCorvanev3Dlg::OnBnClickedBtnOpenFile);
    AddCommand(file, "&Reload File", &CCorvanev3Dlg::OnBnClickedBtnReload);
    AddCommand(file, "&Save File", &CCorvanev3Dlg::OnBnClickedBtnSaveFile);
    AddCommand(file, "&Clear File", &CCorvanev3Dlg::OnBnClickedBtnClearFile);
    AddCommand(file, "Clear &Window", &CCorvanev3Dlg::OnBnClickedBtnClearWindow);
    AddCommand(file, "E&xit", &CCorvanev3Dlg::OnBnClickedBtnExit);

    QMenu* style = menus_->addMenu("&Style");
    styles_ = new QActionGroup(this);
    for (const auto& [text, theme] :
         {std::pair{"&Light", VisualStyle::kLight}, std::pair{"&Dark", VisualStyle::kDark},
          std::pair{"&Grey", VisualStyle::kGrey},
          std::pair{"&Colourful", VisualStyle::kColourful}}) {
        QAction* action = style->addAction(text);
        action->setCheckable(true);
        // The theme number travels with the action, so that ChooseStyle can compare it with the
        // current theme.
        action->setData(theme);
        action->setChecked(theme == VisualStyle::Current());
        styles_->addAction(action);
        const int chosen = theme;
        connect(action, &QAction::triggered, this, [this, chosen] { ChooseStyle(chosen); });
    }

    QMenu* chip = menus_->addMenu("&Chip");
    AddCommand(chip, "&Send File", &CCorvanev3Dlg::OnBnClickedBtnSend);
    AddCommand(chip, "E&xecute Program", &CCorvanev3Dlg::OnBnClickedBtnExecute);
    AddCommand(chip, "&Erase Chip", &CCorvanev3Dlg::OnBnClickedBtnErase);
    AddCommand(chip, "&Autodetect", &CCorvanev3Dlg::OnBnClickedBtnAutodetect);
    AddCommand(chip, "Update &Bootloader", &CCorvanev3Dlg::OnBnClickedBtnBootloader);
    AddCommand(chip, "&Receive File", &CCorvanev3Dlg::OnBnClickedBtnReceiveFile);

    QMenu* help = menus_->addMenu("&Help");
    QAction* topics = help->addAction("&Topics");
    topics->setShortcut(QKeySequence(Qt::Key_F1));
    // Help, the website and the about box do not go through Dispatch, so busy_ does not hold them
    // back.
    connect(topics, &QAction::triggered, this, [this] {
        OpenWebPage(WebAddresses::Help(), "Warning: could not launch wiki website:\r\n\r\n");
    });
    QAction* website = help->addAction("Quennel &Website");
    connect(website, &QAction::triggered, this, [this] {
        OpenWebPage(WebAddresses::Home(), "Warning: could not launch URL:\r\n\r\n");
    });
    QAction* about = help->addAction("&About Corvane");
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
    static_cast<QVBoxLayout*>(layout())->setMenuBar(menus_);
}

// The ticks are set from VisualStyle::Current, not from the argument, so the menu shows the style
// in force after Choose. setChecked does not raise triggered, so the loop does not lead back into
// this method.
void MainWindow::ChooseStyle(int theme)
{
    VisualStyle::Choose(theme);
    for (QAction* action : styles_->actions()) {
        action->setChecked(action->data().toInt() == VisualStyle::Current());
    }
}

void MainWindow::OpenWebPage(const QString& address, const char* warning)
{
    if (!WebLauncher::Open(address)) {
        ShowMessageBox(warning + address.toStdString(), MessageBoxButtons::Ok,
                       MessageBoxIcon::Warning);
    }
}

void MainWindow::ShowAbout()
{
    CAboutDlg about(DialogParent());
    about.exec();
}

// Runs OnInitDialog before anything is shown. If that already ends the dialog, Dispatch emits
// Finished within this call and the window stays hidden; it also stays hidden when WindowShown is
// false.
void MainWindow::Start()
{
    Dispatch([this] { dialog_->OnInitDialog(); });
    if (!dialog_->Ended() && dialog_->WindowShown()) {
        show();
    }
}

// A cancel that arrives when no wait is on finds WaitBox null and does nothing.
void MainWindow::CancelWaiting()
{
    Dispatch([this] {
        if (NoGuiDlgBox* box = dialog_->WaitBox()) {
            box->OnCancel();
        }
    });
}

// Runs one operation at a time. Events can still be handled while it runs, for instance under a
// message box, and a call made from one of them finds busy_ set, beeps and is dropped, not queued.
// Afterwards things are settled in a fixed order: an ended dialog first, then a pending close,
// then a pending device change. If the user closes the window and a board is unplugged during one
// operation, the exit handler runs first, and the board change is polled only if the dialog has
// not ended.
void MainWindow::Dispatch(const std::function<void()>& operation)
{
    if (busy_) {
        QApplication::beep();
        return;
    }
    busy_ = true;
    try {
        operation();
    } catch (const std::exception& error) {
        // Failures of the board or the files are handled inside the operations; anything else
        // is a fault of the program, shown rather than ending it.
        QMessageBox::critical(DialogParent(), "Corvane",
                              QString("The operation stopped: %1").arg(error.what()));
    }
    // Cleared only after the error box has closed, so a device change during the box is put off
    // like one during the operation.
    busy_ = false;
    // Nothing more is run once the dialog has ended; flags still pending are left as they are.
    if (dialog_->Ended()) {
        hide();
        waitBox_->hide();
        emit Finished();
        return;
    }
    if (closePending_) {
        // Cleared before the nested call, which would otherwise find the flag set and recurse
        // without end. The nested call settles matters itself, so a changePending_ still set is
        // dealt with there.
        closePending_ = false;
        Dispatch([this] { dialog_->OnBnClickedBtnExit(); });
        return;
    }
    if (changePending_) {
        changePending_ = false;
        if (notifier_) {
            notifier_->setEnabled(true);
        }
        // The poll starts from the event loop, not inside this call, so it does not nest in
        // whatever called Dispatch.
        QTimer::singleShot(0, this, [this] { PollDeviceChanges(); });
    }
}

// Until the dialog has ended, closing is refused here and turned into the Exit handler. If that
// ends the dialog, Dispatch hides the window and emits Finished; if not, the window stays open.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (dialog_->Ended()) {
        event->accept();
        return;
    }
    event->ignore();
    if (busy_) {
        // Remembered for Dispatch, which runs the Exit handler once the operation returns. The
        // predicate in PumpWait reads the same flag.
        closePending_ = true;
        return;
    }
    Dispatch([this] { dialog_->OnBnClickedBtnExit(); });
}

// --- device changes ----------------------------------------------------------------------

void MainWindow::WatchDeviceChanges()
{
    deviceChanges_ = CurrentDeviceBus().SubscribeDeviceChanges([this] { OnDeviceChange(); });
    const int fd = CurrentDeviceBus().DeviceChangeFd();
    // A negative descriptor means there is nothing to watch, and a timer polls instead, every 250
    // ms or four times a second. Just one of notifier_ and pollTimer_ is created, which is why
    // notifier_ is tested for null elsewhere.
    if (fd >= 0) {
        notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { PollDeviceChanges(); });
    } else {
        pollTimer_ = new QTimer(this);
        connect(pollTimer_, &QTimer::timeout, this, [this] { PollDeviceChanges(); });
        pollTimer_->start(kPollMs);
    }
}

// Reached from the notifier, the timer and the end of Dispatch. It is not wrapped in Dispatch
// itself: OnDeviceChange, the callback given to the bus, enters Dispatch and would be refused if
// busy_ were already set here.
void MainWindow::PollDeviceChanges()
{
    if (busy_) {
        // Boards come and go while they are written; the change is looked at afterwards.
        changePending_ = true;
        // The descriptor stays readable until the bus is polled, so the notifier would fire again
        // on each turn of the event loop. Dispatch switches it back on. The timer needs no such
        // stop, as a further tick just sets the same flag.
        if (notifier_) {
            notifier_->setEnabled(false);
        }
        return;
    }
    CurrentDeviceBus().PollDeviceChanges();
}

// A change goes to one receiver, the first that exists in this order: wait box, send dialog,
// Bluetooth settings, rename dialog, main dialog. While one of the others is there, the main
// dialog does not hear of the change.
void MainWindow::OnDeviceChange()
{
    Dispatch([this] {
        if (NoGuiDlgBox* box = dialog_->WaitBox()) {
            box->OnDeviceChange();
        } else if (VettleDlgBox* send = dialog_->SendDialog()) {
            send->OnDeviceChange();
        } else if (BTProgramDlgBox* settings = dialog_->BluetoothSettingsDialog()) {
            settings->OnDeviceChange();
        } else if (PVRenameDlgBox* rename = dialog_->RenameDialog()) {
            rename->OnDeviceChange();
        } else {
            dialog_->OnDeviceChange();
        }
    });
}

// --- MainWindowView ----------------------------------------------------------------------

QWidget* MainWindow::Control(DlgControl control) const
{
    // Null stands for a control that was not registered; SetEnabled, IsEnabled and SetFocus test
    // for it.
    const auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : found->second;
}

void MainWindow::SetText(DlgControl control, const std::string& text)
{
    WidgetText::Set(Control(control), text);
}

std::string MainWindow::GetText(DlgControl control) const
{
    return WidgetText::Get(Control(control));
}

void MainWindow::SetEnabled(DlgControl control, bool enabled)
{
    if (QWidget* widget = Control(control)) {
        widget->setEnabled(enabled);
    }
}

bool MainWindow::IsEnabled(DlgControl control) const
{
    const QWidget* widget = Control(control);
    return widget && widget->isEnabled();
}

// Keeps pictures_ as a stack, newest last, with at most one entry per picture control. Showing a
// control again moves it to the top with its new bitmap; hiding it uncovers what lay below. Say
// controls 10 and 11 share the small slot: after showing 10 with bitmap 5 and 11 with bitmap 6 the
// slot draws 6, and hiding 11 brings 5 back.
void MainWindow::ShowPicture(int pictureControl, int bitmap, bool visible)
{
    std::erase_if(pictures_,
                  [pictureControl](const auto& shown) { return shown.first == pictureControl; });
    if (visible) {
        pictures_.emplace_back(pictureControl, bitmap);
    }
    RenderPictures();
}

// Walks back from the newest entry and returns the first that belongs to the slot. A slot with no
// entry gives 0, and so does a slot name other than "small", "large" or "file".
int MainWindow::ShownBitmap(const char* slot) const
{
    const std::string name(slot);
    for (auto shown = pictures_.rbegin(); shown != pictures_.rend(); ++shown) {
        const int control = shown->first;
        if ((name == "small" && SmallPictures().contains(control)) ||
            (name == "large" && LargePictures().contains(control)) ||
            (name == "file" && control == kFileLoadedPicture)) {
            return shown->second;
        }
    }
    return 0;
}

void MainWindow::RenderPictures()
{
    // The picture shown last in a slot lies on top, as overlapping pictures do.
    for (const auto& [label, slot, size] : {std::tuple{smallPicture_, "small", kSmallSize},
                                            std::tuple{largePicture_, "large", kLargeSize},
                                            std::tuple{filePicture_, "file", kFileSize}}) {
        const int bitmap = ShownBitmap(slot);
        // Since 0 stands for an empty slot, a picture shown with bitmap number 0 leaves its label
        // blank.
        if (bitmap == 0) {
            label->clear();
        } else {
            label->setPixmap(BoardArtwork::Picture(bitmap, size));
        }
    }
}

void MainWindow::SetButtonBitmap(DlgControl control, int bitmap)
{
    // qobject_cast gives null both for a missing control and for one that is not a button; either
    // way nothing happens.
    if (auto* button = qobject_cast<QAbstractButton*>(Control(control))) {
        button->setIcon(QIcon(BoardArtwork::Picture(bitmap, kToggleSize)));
    }
}

void MainWindow::SetFocus(DlgControl control)
{
    if (QWidget* widget = Control(control)) {
        widget->setFocus();
    }
}

void MainWindow::SetChipList(const std::vector<std::string>& entries)
{
    chips_->clear();
    for (const std::string& entry : entries) {
        chips_->addItem(QString::fromStdString(entry));
    }
    // QComboBox selects the first item added to an empty list by itself. Setting -1 undoes that,
    // so no chip counts as chosen until SelectChip or the user picks one.
    chips_->setCurrentIndex(-1);
}

void MainWindow::SelectChip(int index)
{
    // An index outside the list clears the selection. With 3 entries, 2 selects the last one,
    // while 3 and -5 both become -1.
    chips_->setCurrentIndex(index >= 0 && index < chips_->count() ? index : -1);
}

int MainWindow::SelectedChipIndex() const
{
    return chips_->currentIndex();
}

std::string MainWindow::SelectedChipText() const
{
    return chips_->currentIndex() < 0 ? std::string() : chips_->currentText().toStdString();
}

void MainWindow::SetInterfaceRadio(int interfaceMode)
{
    (interfaceMode == CCorvanev3Dlg::kInterfaceBluetooth ? radioBluetooth_ : radioUsb_)
        ->setChecked(true);
}

// Reads back just two values: a mode unknown to SetInterfaceRadio checked the USB button there and
// comes back as kInterfaceUsb.
int MainWindow::InterfaceRadio() const
{
    return radioBluetooth_->isChecked() ? CCorvanev3Dlg::kInterfaceBluetooth
                                        : CCorvanev3Dlg::kInterfaceUsb;
}

void MainWindow::SetBluetoothList(const std::vector<std::string>& names)
{
    bluetooth_->clear();
    for (const std::string& name : names) {
        bluetooth_->addItem(QString::fromStdString(name));
    }
    // As in SetChipList, takes back the automatic choice of the first name.
    bluetooth_->setCurrentIndex(-1);
}

void MainWindow::SelectBluetoothDevice(int index)
{
    bluetooth_->setCurrentIndex(index >= 0 && index < bluetooth_->count() ? index : -1);
}

std::string MainWindow::SelectedBluetoothDevice() const
{
    return bluetooth_->currentIndex() < 0 ? std::string() : bluetooth_->currentText().toStdString();
}

void MainWindow::AppendLogText(const std::string& text)
{
    WidgetText::Append(*log_, text);
    pump_.Breathe();
}

void MainWindow::ClearLogText()
{
    log_->clear();
}

// While the window is hidden, as it is before Start shows it, a dialog gets no parent and stands
// as a window of its own.
QWidget* MainWindow::DialogParent()
{
    return isVisible() ? this : nullptr;
}

MessageBoxResult MainWindow::ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                            MessageBoxIcon icon)
{
    QMessageBox box(DialogParent());
    box.setWindowTitle("Corvane");
    box.setText(WidgetText::Shown(text));
    switch (icon) {
        case MessageBoxIcon::None:
            break;
        case MessageBoxIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageBoxIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageBoxIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageBoxIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case MessageBoxButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageBoxButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageBoxButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MessageBoxButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // What is not Ok, Yes or No counts as Cancel. Escape in a box with a Cancel button gives
    // Cancel; in a box with Ok alone it presses that button and gives Ok.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageBoxResult::Ok;
        case QMessageBox::Yes:
            return MessageBoxResult::Yes;
        case QMessageBox::No:
            return MessageBoxResult::No;
        default:
            return MessageBoxResult::Cancel;
    }
}

// Takes the wait cursor off while show runs and restores the earlier state afterwards, also when
// show throws. The state is saved first because SetWaitCursor(false) overwrites waitCursor_.
void MainWindow::WithNormalCursor(const std::function<void()>& show)
{
    const bool cursor = waitCursor_;
    SetWaitCursor(false);
    try {
        show();
    } catch (...) {
        SetWaitCursor(cursor);
        throw;
    }
    SetWaitCursor(cursor);
}

bool MainWindow::ShowFailureReport(const CorvaneException& failure, bool allowContinue)
{
    // The answer leaves the lambda through this local, as WithNormalCursor takes a function that
    // returns nothing.
    bool chosen = false;
    WithNormalCursor([&] {
        ErrorReportDlg report(failure, allowContinue, DialogParent());
        chosen = report.Run();
    });
    return chosen;
}

void MainWindow::ShowTilecoresDebug(CTilecoresDebug& debug)
{
    WithNormalCursor([&] {
        TilecoresDebugWindow window(debug, DialogParent());
        window.Run();
    });
}

std::optional<std::string> MainWindow::ChooseFile(bool save)
{
    QFileDialog chooser(this, save ? "Save As" : "Open", QString(), kFileFilter);
    chooser.setObjectName(save ? "saveFile" : "openFile");
    chooser.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Added to a typed name without a suffix: "prog" becomes "prog.hex", while "prog.s19" stays as
    // it is.
    chooser.setDefaultSuffix("hex");
    // A cancelled chooser gives nullopt, which callers must tell apart from a path.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return chooser.selectedFiles().front().toStdString();
}

std::optional<std::string> MainWindow::ChooseOpenFile()
{
    return ChooseFile(false);
}

std::optional<std::string> MainWindow::ChooseSaveFile()
{
    return ChooseFile(true);
}

void MainWindow::ShowWaitBox(bool visible)
{
    waitBox_->ShowCentred(visible);
}

// The resource number picks the window class. A number other than 207 and 224 gives a
// VettleDlgWindow, so null is not a result. The caller owns the window returned.
std::unique_ptr<BluetoothDialogView> MainWindow::CreateBluetoothDialog(int resource)
{
    // Handlers the dialog runs through this go by the same rules as the main window's: refused
    // while busy_ is set, and followed by the check for an ended main dialog. It captures this, so
    // the dialog must not outlive the window.
    const BluetoothDialogWindow::Runner run = [this](const std::function<void()>& handler) {
        Dispatch(handler);
    };
    switch (resource) {
        case 207:
            return std::make_unique<BTProgramDlgWindow>(*dialog_, run);
        case 224:
            return std::make_unique<PVRenameDlgWindow>(*dialog_, run);
        default:
            return std::make_unique<VettleDlgWindow>(*dialog_, run);
    }
}

// Qt keeps override cursors as a stack for the whole application, where each push needs one
// restore. Ignoring a repeated value keeps at most one entry from this window on it, so showing
// twice and hiding once still brings the normal cursor back.
void MainWindow::SetWaitCursor(bool shown)
{
    if (shown == waitCursor_) {
        return;
    }
    waitCursor_ = shown;
    if (shown) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Measures the wait on the bus clock, which can be virtual time. The predicate tells the pump that
// the user asked to close during the operation.
void MainWindow::PumpWait(int milliseconds)
{
    pump_.Wait(milliseconds, CurrentDeviceBus().Clock(), [this] { return closePending_; });
}
