#pragma once

#include <QDialog>

class CorvaneException;
class QPlainTextEdit;
class QPushButton;

// The failure report "Corvane Error": the failure's message (Arial 10 underlined) above the
// details (Arial 9: what was wrong, version, board snapshot, location), an error picture, and
// "Continue" (the default button) and "Cancel". Without Continue, Enter ends it as Cancel.
class ErrorReportDlg : public QDialog {
    Q_OBJECT
public:
    ErrorReportDlg(const CorvaneException& failure, bool allowContinue, QWidget* parent = nullptr);

    // Runs the report modally; true only when Continue was offered and chosen.
    bool Run();

    QPlainTextEdit* MessageBox() const { return message_; }
    QPlainTextEdit* DetailsBox() const { return details_; }
    QPushButton* ContinueButton() const { return continue_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    bool allowContinue_;
    QPlainTextEdit* message_;
    QPlainTextEdit* details_;
    QPushButton* continue_;
    QPushButton* cancel_;
};
