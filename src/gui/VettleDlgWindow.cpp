/*
 * Shows the send dialog and carries events both ways between its widgets and the send behaviour.
 * Send, Refresh, Exit and selection changes go through Run, while Cancel and the link's messages
 * call the behaviour directly. The behaviour in turn fills the device list and the log through the
 * view methods. It is looked up through Dialog at each use, because it is made after this window
 * and may close before it.
 */
#include "gui/VettleDlgWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/VettleDlgBox.h"
#include "gui/BoardArtwork.h"
#include "gui/WidgetText.h"

// The list and the log are created and registered in the initialiser list, which works because the
// base class, whose Add is used, is constructed first.
VettleDlgWindow::VettleDlgWindow(CCorvanev3Dlg& behaviour, Runner run)
    : BluetoothDialogWindow("VettleDlgBox", std::move(run)),
      behaviour_(behaviour),
      devices_(Add(VettleDlgBox::kDeviceList, new QListWidget(this))),
      log_(Add(VettleDlgBox::kLog, new QPlainTextEdit(this)))
{
    setWindowTitle(VettleDlgBox::kCaption);
    auto* icon = new QLabel(this);
    icon->setPixmap(BoardArtwork::Picture(BoardArtwork::kAppIcon, QSize(48, 48)));
    auto* heading = new QLabel("No device detected on USB.", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* hint = new QLabel(
        "Please plug in your device, press the reset button or send a file using bluetooth.", this);
    hint->setWordWrap(true);

    devices_->setViewMode(QListView::IconMode);
    devices_->setIconSize(QSize(32, 32));
    devices_->setMovement(QListView::Static);
    devices_->setResizeMode(QListView::Adjust);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->setMinimumSize(360, 110);
    connect(devices_, &QListWidget::itemSelectionChanged, this,
            &VettleDlgWindow::OnSelectionChanged);

    log_->setReadOnly(true);
    log_->setMinimumHeight(140);

    auto* send = Add(VettleDlgBox::kSend, new QPushButton("Send", this));
    auto* refresh = Add(VettleDlgBox::kRefresh, new QPushButton("Refresh", this));
    auto* cancel = Add(VettleDlgBox::kCancel, new QPushButton("Cancel", this));
    auto* exit = Add(VettleDlgBox::kExit, new QPushButton("Exit", this));
    // Registers the progress widget under its control id; it gets its place in the layout further
    // down.
    Add(VettleDlgBox::kProgress, ProgressWidget());
    // Nothing is selected and no search or send is running yet, so Send starts disabled and Cancel
    // hidden.
    send->setEnabled(false);
    cancel->hide();
    connect(send, &QPushButton::clicked, this, [this] {
        Run([this] {
            if (VettleDlgBox* dialog = Dialog()) {
                dialog->OnSend();
            }
        });
    });
    connect(refresh, &QPushButton::clicked, this, [this] {
        Run([this] {
            if (VettleDlgBox* dialog = Dialog()) {
                dialog->OnRefresh();
            }
        });
    });
    // Cancel only sets flags the search and the link look at: it works during a send too.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (VettleDlgBox* dialog = Dialog()) {
            dialog->OnCancel();
        }
    });
    // Exit takes the same path as OnClose, but as an operation through Run.
    connect(exit, &QPushButton::clicked, this, [this] { Run([this] { OnClose(); }); });

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(heading);
    texts->addWidget(hint);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(send);
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Bluetooth Devices", this));
    layout->addWidget(devices_);
    layout->addLayout(buttons);
    layout->addWidget(ProgressWidget());
    layout->addWidget(log_, 1);
    resize(460, 480);

    // The behaviour is made after its window: its link is listened to once the event loop runs.
    QTimer::singleShot(0, this, &VettleDlgWindow::ListenToLink);
}

VettleDlgBox* VettleDlgWindow::Dialog() const
{
    // Null before the behaviour exists and after the window counts as destroyed, so each caller
    // must test it.
    return Destroyed() ? nullptr : behaviour_.SendDialog();
}

void VettleDlgWindow::ListenToLink()
{
    VettleDlgBox* dialog = Dialog();
    if (!dialog) {
        return;
    }
    // The notifier only queues a call to this window, so the messages are handled on the window's
    // thread from its event loop, whichever thread the notifier is called on. The behaviour is
    // looked up again when the queued call runs, since the dialog may have closed in between.
    dialog->Messages().SetNotifier([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (VettleDlgBox* current = Dialog()) {
                    current->ProcessLinkMessages();
                }
            },
            Qt::QueuedConnection);
    });
    // Must come after SetNotifier: a message that arrives between the two steps is then still
    // announced, whereas draining first could leave it waiting unnoticed.
    dialog->ProcessLinkMessages();
}

void VettleDlgWindow::OnSelectionChanged()
{
    const QList<QListWidgetItem*> selected = devices_->selectedItems();
    // The value stored by InsertDeviceAtTop, or -1 when nothing is selected. It is read before Run
    // and captured by value, so the operation does not depend on a list item that may be deleted.
    const int itemData = selected.isEmpty() ? -1 : selected.front()->data(Qt::UserRole).toInt();
    Run([this, itemData] {
        if (VettleDlgBox* dialog = Dialog()) {
            dialog->OnSelectionChange(itemData);
        }
    });
}

void VettleDlgWindow::OnClose()
{
    if (VettleDlgBox* dialog = Dialog()) {
        dialog->OnExit();
    }
}

void VettleDlgWindow::SetWindowEnabled(bool enabled)
{
    // The controls are switched one by one because disabling the whole window would disable Cancel
    // with it. The log is left alone too, so it can still be scrolled.
    for (const int control : {VettleDlgBox::kSend, VettleDlgBox::kRefresh, VettleDlgBox::kExit,
                              VettleDlgBox::kDeviceList}) {
        Control(control)->setEnabled(enabled);
    }
}

void VettleDlgWindow::ClearDeviceList()
{
    // The behaviour forgets the selection itself.
    const QSignalBlocker quiet(devices_);
    devices_->clear();
}

void VettleDlgWindow::InsertDeviceAtTop(const std::string& name, int itemData)
{
    auto* item = new QListWidgetItem(
        QIcon(BoardArtwork::Picture(BoardArtwork::kBluetoothDevice, QSize(32, 32))),
        QString::fromStdString(name));
    // OnSelectionChanged reads this value back, so it must be stored under the same role.
    item->setData(Qt::UserRole, itemData);
    // Each new device goes to row 0, so adding A and then B shows B first.
    devices_->insertItem(0, item);
}

void VettleDlgWindow::AppendLogText(const std::string& text)
{
    WidgetText::Append(*log_, text);
    // Lets the window handle events, so new lines can appear while an operation is still running.
    pump_.Breathe();
}
