#pragma once

// A window that the unattended run shows while it waits for a board and hides while it writes:
// the wait box, or the send dialog when the robot may be reached over Bluetooth.
class WaitingDialog {
public:
    virtual ~WaitingDialog() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};
