#pragma once

#include <QDialog>
#include <functional>

// The window of the unattended run's wait box: "No device detected." and "Please plug in your
// device or press the reset button." with Cancel. Cancel, Escape and the close box all call
// `onCancel`; the box itself never closes (the run decides when it goes).
class WaitBoxWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaitBoxWindow(std::function<void()> onCancel, QWidget* parent = nullptr);

    // Shows the box on top, centred on the screen, or hides it.
    void ShowCentred(bool visible);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onCancel_;
};
