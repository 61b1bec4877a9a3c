/*
 * Builds the whole About box in the constructor, fetching the home address first because both
 * links and the choice of fallback depend on it. Each link handles its own click and keeps its own
 * visited state, so opening the page from the icon leaves the address's colour unchanged. The
 * dialog owns its widgets as their parent.
 */
#include "gui/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "USB/framework/CorvaneException.h"
#include "gui/BoardArtwork.h"
#include "gui/CStaticLink.h"
#include "gui/InstalledHelp.h"
#include "gui/WebAddresses.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Corvane");
    setObjectName("CAboutDlg");
    const QString home = WebAddresses::Home();
    // Link colours readable on the style's background (a contrast of at least 4.5:1).
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // Lightness runs from 0 to 255: a window colour of 239 gets the dark link colours, one of 50
    // the light ones.
    const QColor unvisited = dark ? QColor(0x8a, 0xb4, 0xf8) : QColor(0, 0, 0xcc);
    const QColor visited = dark ? QColor(0xd7, 0xae, 0xfb) : QColor(0x6a, 0x1b, 0x9a);

    icon_ = new CStaticLink(this);
    icon_->setPixmap(BoardArtwork::Picture(BoardArtwork::kAppIcon, QSize(48, 48)));
    // The icon has no text for Follow to fall back on, so its address must come from the target.
    icon_->SetTarget(home);
    icon_->SetColours(unvisited, visited);

    version_ = new QLabel(QString::fromStdString("Corvane, " + GetVersionString()), this);
    address_ = new CStaticLink(this);
    address_->setText(home);
    address_->SetTarget(home);
    address_->SetColours(unvisited, visited);
    address_->setToolTip("Go to the Quennel Tek website");
    // No home page set: the links open the documentation installed with the program.
    if (home.isEmpty()) {
        address_->setText("Corvane's documentation");
        address_->setToolTip("Opens the documentation installed with Corvane");
        // Follow calls an opener in place of the address, so the empty target is not used.
        for (CStaticLink* link : {icon_, address_}) {
            link->SetOpener([] { return InstalledHelp::Open(); });
        }
    }
    auto* note = new QLabel("Writes, reads and erases the chips of the Quennel boards.", this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon_, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(version_, 0, 1);
    layout->addWidget(address_, 1, 1);
    layout->addWidget(note, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    layout->setHorizontalSpacing(16);
}
