/*
 * Turns the events of the wait box into attempts of the main window and acts on their result. The
 * exists_ flag shuts out events after Destroy, and visible_ keeps Show and Hide from telling the
 * view the same thing twice.
 */
#include "Dialog/NoGuiDlgBox.h"

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/MainWindowView.h"

NoGuiDlgBox::NoGuiDlgBox(CCorvanev3Dlg& window, MainWindowView& view) : window_(window), view_(view)
{
}

void NoGuiDlgBox::OnInitDialog()
{
    if (exists_) {
        window_.NoGuiProcessing(*this);
    }
}

void NoGuiDlgBox::OnDeviceChange()
{
    if (!exists_ || window_.UnattendedState() != 1) {
        return;
    }
    if (window_.NoGuiProcessing(*this) != 1) {
        window_.PumpWait(1000);
        // Tested again because the box may have been destroyed during the attempt or the wait.
        if (exists_) {
            OnCancel();
        }
        return;
    }
    // A state still at 1 after the attempt means the run keeps waiting, so the box is shown.
    if (window_.UnattendedState() == 1) {
        Show();
    } else {
        window_.FinishUnattended();
    }
}

void NoGuiDlgBox::OnCancel()
{
    if (exists_) {
        window_.CancelUnattended();
    }
}

void NoGuiDlgBox::Show()
{
    if (exists_ && !visible_) {
        visible_ = true;
        view_.ShowWaitBox(true);
    }
}

void NoGuiDlgBox::Hide()
{
    if (visible_) {
        visible_ = false;
        view_.ShowWaitBox(false);
    }
}

void NoGuiDlgBox::Destroy()
{
    Hide();
    exists_ = false;
}
