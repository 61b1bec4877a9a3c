#pragma once

#include <QDialog>

class CStaticLink;
class QLabel;

// The About box: the application icon (a link to the maker's home page), "Corvane, " and the
// version, the home page's address as a link, a line on what the program does, and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionText() const { return version_; }
    CStaticLink* IconLink() const { return icon_; }
    CStaticLink* AddressLink() const { return address_; }

private:
    CStaticLink* icon_;
    QLabel* version_;
    CStaticLink* address_;
};
