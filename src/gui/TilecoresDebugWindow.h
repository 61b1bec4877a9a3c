#pragma once

#include <QDialog>
#include <exception>
#include <map>

class CTilecoresDebug;
class QPushButton;

// The window of the Tilecores debugging dialog: "TileCores debugging", "Select an option:", the
// five command buttons and Close, all taken from CTilecoresDebug. Every button, Escape and the
// close box go to CTilecoresDebug::Press (Escape and the close box as Close); the window closes
// when Press says so. A failure raised by a command closes the window and is raised again by
// Run, so the operation that opened the dialog reports it.
class TilecoresDebugWindow : public QDialog {
    Q_OBJECT
public:
    TilecoresDebugWindow(CTilecoresDebug& debug, QWidget* parent = nullptr);

    // Shows the dialog modally, beside its parent when there is room so that the parent's log
    // stays in view, and returns when it closes.
    void Run();

    // The button of a control id of CTilecoresDebug (a command button or Close); null for none.
    QPushButton* Button(int control) const;

protected:
    void reject() override;

private:
    void Press(int control);
    void PlaceBesideParent();

    CTilecoresDebug& debug_;
    std::map<int, QPushButton*> buttons_;
    std::exception_ptr failure_;
};
