#include "gui/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "USB/framework/CorvaneException.h"
#include "gui/BoardArtwork.h"
#include "gui/CStaticLink.h"
#include "gui/WebAddresses.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Corvane");
    setObjectName("CAboutDlg");
    const QString home = WebAddresses::Home();
    const QColor blue(0, 0, 255);
    const QColor purple(128, 0, 128);

    icon_ = new CStaticLink(this);
    icon_->setPixmap(BoardArtwork::Picture(BoardArtwork::kAppIcon, QSize(48, 48)));
    icon_->SetTarget(home);
    icon_->SetColours(blue, purple);

    version_ = new QLabel(QString::fromStdString("Corvane, " + GetVersionString()), this);
    address_ = new CStaticLink(this);
    address_->setText(home);
    address_->SetTarget(home);
    address_->SetColours(blue, purple);
    address_->setToolTip("Go to the Quennel Tek website");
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
