/*
 * Shows a failure as two read-only text boxes and turns the user's answer into a yes or no for the
 * caller. The constructor fills the boxes from the exception and sets up the buttons according to
 * allowContinue; Run then blocks until the dialog is closed. The exception is only read during
 * construction, so it need not outlive it.
 */
#include "gui/ErrorReportDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialog/FailureReportText.h"
#include "USB/framework/CorvaneException.h"
#include "gui/BoardArtwork.h"

namespace {

QPlainTextEdit* ReadOnlyBox(const QString& text, const QFont& font, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setFont(font);
    box->setPlainText(text);
    // Selectable with the mouse, but Enter and Escape reach the dialog's buttons.
    box->setFocusPolicy(Qt::ClickFocus);
    return box;
}

// Drops carriage returns and keeps the line feeds, so "a\r\nb" becomes "a\nb" and still shows as
// two lines.
QString Shown(const std::string& text)
{
    return QString::fromStdString(text).remove(QLatin1Char('\r'));
}

}  // namespace

ErrorReportDlg::ErrorReportDlg(const CorvaneException& failure, bool allowContinue, QWidget* parent)
    : QDialog(parent), allowContinue_(allowContinue)
{
    setWindowTitle("Corvane Error");
    setObjectName("ErrorReportDlg");

    QFont messageFont("Arial");
    messageFont.setPointSize(10);
    messageFont.setUnderline(true);
    QFont detailsFont("Arial");
    detailsFont.setPointSize(9);
    message_ = ReadOnlyBox(Shown(failure.message), messageFont, this);
    message_->setObjectName("message");
    // Caps the message's height; the details box has the stretch factor and takes the space gained
    // when the dialog is enlarged.
    message_->setMaximumHeight(64);
    details_ = ReadOnlyBox(Shown(FailureReportText::Details(failure)), detailsFont, this);
    details_->setObjectName("details");

    auto* picture = new QLabel(this);
    picture->setPixmap(BoardArtwork::Picture(BoardArtwork::kFailure, QSize(64, 48)));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    continue_ = new QPushButton("Continue", this);
    cancel_ = new QPushButton("Cancel", this);
    connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    if (allowContinue) {
        continue_->setDefault(true);
        continue_->setFocus();
    } else {
        // Hidden Continue: Enter now ends the report as Cancel.
        continue_->hide();
        cancel_->setDefault(true);
        cancel_->setFocus();
    }

    auto* texts = new QVBoxLayout;
    texts->addWidget(message_);
    texts->addWidget(details_, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(continue_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(520, 330);
}

bool ErrorReportDlg::Run()
{
    // Escape and closing the window give Rejected, so they count as Cancel. Testing allowContinue_
    // as well keeps the answer false even if the dialog is accepted while Continue is hidden.
    return exec() == QDialog::Accepted && allowContinue_;
}
