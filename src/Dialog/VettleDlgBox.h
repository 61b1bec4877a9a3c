#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Bluetooth/BTDeviceEntry.h"
#include "Bluetooth/BTLinkSequence.h"
#include "Bluetooth/LinkMessageQueue.h"
#include "Dialog/WaitingDialog.h"
#include "UserProgram.h"

class BTVettle;
class BluetoothDialogView;
class CCorvanev3Dlg;

// The send dialog ("Send to device", -pv with a program file and no robot on USB): lists the
// paired Bluetooth devices (searched on a thread of its own) and sends the command line's program
// file to the chosen robot over the link, with progress and a log. While it is open a robot
// plugged in by USB lets the unattended run go on over USB.
//
// The search thread, the link's long steps (connect, bootloader entry, erase, launch:
// BTLinkSequence) and the link's workers reach the dialog only through its LinkMessageQueue: the
// front end calls ProcessLinkMessages on the user-interface thread whenever the queue's notifier
// fires (or, on the console, when the clock wakes it). So OnSend returns at once; the send goes
// on as the messages come.
class VettleDlgBox : public WaitingDialog {
public:
    enum Control {
        kExit = 2,
        kCancel = 3,
        kRefresh = 1070,
        kProgress = 1071,
        kDeviceList = 1073,
        kLog = 1074,
        kSend = 1075,
    };
    static constexpr const char* kCaption = "Send to device";
    static constexpr int kBlockSize = 256;

    VettleDlgBox(CCorvanev3Dlg& window, BluetoothDialogView& view);
    ~VettleDlgBox() override;
    VettleDlgBox(const VettleDlgBox&) = delete;
    VettleDlgBox& operator=(const VettleDlgBox&) = delete;

    void OnInitDialog();
    // The device list's selection: the item data of the selected item, or -1 when none is.
    void OnSelectionChange(int itemData);
    void OnSend();
    void OnRefresh();
    void OnCancel();
    void OnExit();
    void OnDeviceChange();
    // Handles every message waiting from the search thread and the link.
    void ProcessLinkMessages();

    // WaitingDialog: the unattended run shows the dialog while it waits.
    void Show() override;
    void Hide() override;

    bool Exists() const { return exists_; }
    bool Busy() const { return busy_; }
    // Whether a device search is under way.
    bool Searching() const { return searching_; }
    const std::vector<BTDeviceEntry>& Devices() const { return entries_; }
    LinkMessageQueue& Messages() { return messages_; }
    BTVettle* Link() { return link_.get(); }
    UserProgram& Program() { return program_; }

private:
    void Log(const std::string& text);
    void StartDiscovery();
    void StopDiscovery();
    void ShowDevices(const std::vector<BTDeviceEntry>& devices);
    void Dispatch(LinkMessage& message);
    void HandleLinkEvent(int event, int flag);
    void HandleLinkError(int code);
    // The link's sequence ended with `outcome` (BTLinkSequence::Outcome).
    void HandleSequenceEnded(int outcome);
    // Cancels a sequence still running and waits for it while the window handles its events.
    void StopSequence();
    // The end of a send or a search: the dialog is usable again.
    void Finish();
    // Ends the run: the board's program starts, the window ends, the dialog goes.
    void EndRun();
    void Destroy();

    CCorvanev3Dlg& window_;
    BluetoothDialogView& view_;
    UserProgram program_;
    LinkMessageQueue messages_;
    std::unique_ptr<BTVettle> link_;
    BTLinkSequence sequence_;
    bool processing_ = false;
    std::vector<BTDeviceEntry> entries_;
    std::uint64_t selected_ = 0;
    bool busy_ = false;
    bool exists_ = true;
    std::thread discovery_;
    std::atomic<bool> stopDiscovery_{false};
    bool searching_ = false;
};
