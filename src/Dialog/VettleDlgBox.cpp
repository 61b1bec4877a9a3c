#include "Dialog/VettleDlgBox.h"

#include <cerrno>

#include "Bluetooth/BTVettle.h"
#include "Dialog/BluetoothDialogView.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"

namespace {

// Exit codes of a send that did not succeed.
constexpr int kNoRobot = 1;
constexpr int kBadResponse = 6;
// How often a closing dialog looks whether the link's sequence has ended.
constexpr int kSequencePollMs = 20;

}  // namespace

VettleDlgBox::VettleDlgBox(CCorvanev3Dlg& window, BluetoothDialogView& view)
    : window_(window),
      view_(view),
      program_(view.ProgressBar()),
      messages_(CurrentDeviceBus().Clock()),
      sequence_(messages_, CurrentDeviceBus().Clock())
{
}

VettleDlgBox::~VettleDlgBox()
{
    StopDiscovery();
    if (link_) {
        link_->SetCancel();
    }
    sequence_.Join();
    link_.reset();
}

void VettleDlgBox::Log(const std::string& text)
{
    view_.AppendLogText(text);
    window_.EchoLog(text);
}

void VettleDlgBox::OnInitDialog()
{
    window_.NoGuiProcessing(*this);
    if (!exists_) {
        return;
    }
    view_.SetCaption(kCaption);
    view_.SetEnabled(kSend, false);
    view_.SetVisible(kCancel, false);
    link_ = std::make_unique<BTVettle>(messages_, program_,
                                       [this](const std::string& text) { Log(text); });
    program_.requestedBlockSize = kBlockSize;
    StartDiscovery();
}

void VettleDlgBox::Show()
{
    if (exists_) {
        view_.ShowWindow(true);
    }
}

void VettleDlgBox::Hide()
{
    if (exists_) {
        view_.ShowWindow(false);
    }
}

// --- the device search -------------------------------------------------------------------

void VettleDlgBox::StartDiscovery()
{
    Log("Searching for BT devices...\r\n");
    view_.SetEnabled(kSend, false);
    view_.SetEnabled(kRefresh, false);
    view_.SetEnabled(kDeviceList, false);
    view_.SetVisible(kCancel, true);
    stopDiscovery_ = false;
    searching_ = true;
    // The search takes part in the bus clock's time: a virtual clock must not run ahead (and
    // let the dialog's waits expire) while the search has not yet run.
    DeviceClock& clock = CurrentDeviceBus().Clock();
    clock.AddThread();
    discovery_ = std::thread([this, &clock] {
        ClockThread joined(clock);
        LinkMessage found;
        found.kind = LinkMessage::Kind::DevicesFound;
        if (!stopDiscovery_) {
            found.devices = link_->FindDevices();
        }
        messages_.Post(std::move(found));
    });
}

void VettleDlgBox::StopDiscovery()
{
    stopDiscovery_ = true;
    if (discovery_.joinable()) {
        discovery_.join();
    }
    searching_ = false;
}

void VettleDlgBox::ShowDevices(const std::vector<BTDeviceEntry>& devices)
{
    searching_ = false;
    if (stopDiscovery_) {
        // A search that was cancelled, or one a Refresh replaced: its result is dropped, the
        // list stays as it was and the dialog is usable again.
        if (!busy_) {
            Finish();
        }
        return;
    }
    entries_ = devices;
    view_.ClearDeviceList();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Log("Found " + entries_[i].name + "\r\n");
        view_.InsertDeviceAtTop(entries_[i].name, static_cast<int>(i));
        Log("Added " + entries_[i].name + "\r\n");
    }
    Finish();
    selected_ = 0;
    view_.SetText(kSend, "Send");
    view_.SetEnabled(kSend, false);
}

void VettleDlgBox::OnRefresh()
{
    StopDiscovery();
    // The finished search's message (if any) is stale now.
    while (messages_.Take()) {
    }
    StartDiscovery();
}

void VettleDlgBox::OnSelectionChange(int itemData)
{
    if (itemData < 0 || static_cast<std::size_t>(itemData) >= entries_.size()) {
        selected_ = 0;
        view_.SetText(kSend, "Send");
        view_.SetEnabled(kSend, false);
        return;
    }
    const BTDeviceEntry& entry = entries_[static_cast<std::size_t>(itemData)];
    selected_ = entry.Address();
    view_.SetText(kSend, "Send to " + link_->GetDeviceName(entry.addressLow, entry.addressHigh));
    view_.SetEnabled(kSend, true);
}

// --- sending -----------------------------------------------------------------------------

void VettleDlgBox::OnSend()
{
    if (!link_ || busy_) {
        return;
    }
    busy_ = true;
    view_.SetWindowEnabled(false);
    view_.SetVisible(kCancel, true);
    Log("Loading file.\r\n");
    try {
        program_.ClearBlocks();
        program_.Load(window_.switches().programFile);
    } catch (const CorvaneException& failure) {
        Log(failure.message + (failure.detail.empty() ? "" : " " + failure.detail) + "\r\n");
        LastFailureCode = failure.code;
        Finish();
        return;
    }
    // Connect, bootloader entry, erase and its pause run on the sequence's thread; the outcome
    // comes back as a message (HandleSequenceEnded).
    sequence_.Open(*link_, selected_, true);
}

void VettleDlgBox::HandleSequenceEnded(int outcome)
{
    sequence_.Join();
    if (!link_) {
        return;
    }
    if (outcome == BTLinkSequence::kOpened && link_->CancelRequested()) {
        outcome = BTLinkSequence::kCancelled;  // cancelled after the sequence's last look
    }
    switch (outcome) {
        case BTLinkSequence::kOpened: {
            ProgressSink& progress = view_.ProgressBar();
            progress.SetStep(1);
            progress.SetRange(0, static_cast<std::int32_t>(program_.Blocks().size()));
            progress.SetPos(0);
            link_->SendNextBlock(true);
            break;
        }
        case BTLinkSequence::kNotConnected:
            LastFailureCode = kNoRobot;
            Finish();
            break;
        case BTLinkSequence::kCancelled:
            HandleLinkEvent(0, 0);
            break;
        case BTLinkSequence::kNoAnswer:
            link_->LogSystemError(0);
            // The workers would keep asking the robot; the link is closed instead.
            link_->Disconnect();
            LastFailureCode = kBadResponse;
            Finish();
            break;
        default:
            link_->Disconnect();
            LastFailureCode = 0;
            Finish();
            break;
    }
    // What the link said while the sequence held it, in its order.
    for (LinkMessage& message : sequence_.TakeHeld()) {
        Dispatch(message);
    }
}

void VettleDlgBox::StopSequence()
{
    if (!sequence_.Pending()) {
        return;
    }
    link_->SetCancel();
    // Ends at once, an RFCOMM connect under way included.
    while (sequence_.Running()) {
        view_.PumpWait(kSequencePollMs);
    }
    sequence_.Join();
}

void VettleDlgBox::Finish()
{
    busy_ = false;
    view_.SetWindowEnabled(true);
    view_.SetEnabled(kSend, selected_ != 0);
    view_.SetEnabled(kRefresh, true);
    view_.SetEnabled(kDeviceList, true);
    view_.SetVisible(kCancel, false);
}

void VettleDlgBox::ProcessLinkMessages()
{
    messages_.Drain([this](LinkMessage& message) { Dispatch(message); },
                    [this] { return exists_; });
}

void VettleDlgBox::Dispatch(LinkMessage& message)
{
    switch (message.kind) {
        case LinkMessage::Kind::ProgressStep:
            view_.ProgressBar().Step();
            break;
        case LinkMessage::Kind::LogText:
            Log(message.text);
            break;
        case LinkMessage::Kind::SequenceEnded:
            HandleSequenceEnded(message.event);
            break;
        case LinkMessage::Kind::LinkEvent:
            if (!sequence_.Hold(message)) {
                HandleLinkEvent(message.event, message.flag);
            }
            break;
        case LinkMessage::Kind::LinkError:
            if (!sequence_.Hold(message)) {
                HandleLinkError(message.code);
            }
            break;
        case LinkMessage::Kind::DevicesFound:
            if (discovery_.joinable()) {
                discovery_.join();
            }
            ShowDevices(message.devices);
            break;
    }
}

void VettleDlgBox::HandleLinkError(int code)
{
    if (!link_ || !(busy_ || link_->IsOpen())) {
        return;
    }
    link_->LogSystemError(code);
    if (busy_ && code == ETIMEDOUT) {
        Log("The robot did not answer; the transfer stopped.\r\n");
    }
    if (busy_) {
        // The robot is gone: the transfer cannot end by itself.
        link_->Disconnect();
        LastFailureCode = kBadResponse;
        Finish();
    }
}

void VettleDlgBox::HandleLinkEvent(int event, int flag)
{
    if (!link_) {
        return;
    }
    switch (event) {
        case 0:
            Log("Operation cancelled.\r\n");
            // A connect cancelled before it was made leaves nothing to close.
            if (link_->IsOpen()) {
                link_->Disconnect();
            }
            Finish();
            break;
        case BTVettle::kReady:
            if (flag) {
                Log("File sent! Verifying...\r\n");
            }
            break;
        case BTVettle::kVerifyResult:
            if (!flag) {
                Log("Validation failed.\r\n");
                link_->Disconnect();
                LastFailureCode = kBadResponse;
                Finish();
                break;
            }
            Log("Validation passed!\r\n");
            Log("Launching app.\r\n");
            // The pauses around the launch packet run on the sequence's thread; its end
            // disconnects (HandleSequenceEnded).
            sequence_.Launch(*link_);
            break;
        case BTVettle::kLaunched:
            Log("App launched!\r\n");
            break;
        default:
            break;
    }
}

void VettleDlgBox::OnCancel()
{
    if (link_) {
        link_->SetCancel();
    }
    stopDiscovery_ = true;
}

// --- leaving -----------------------------------------------------------------------------

void VettleDlgBox::OnExit()
{
    if (!exists_) {
        return;
    }
    OnCancel();
    StopSequence();
    if (!exists_) {
        return;  // the window went while the opening ended
    }
    StopDiscovery();
    EndRun();
}

void VettleDlgBox::EndRun()
{
    window_.OnBnClickedBtnExecute();
    window_.PumpWait(1000);
    window_.EndDialog(0);
    Destroy();
}

void VettleDlgBox::Destroy()
{
    if (!exists_) {
        return;
    }
    exists_ = false;
    StopDiscovery();
    if (link_) {
        link_->SetCancel();
    }
    sequence_.Join();
    link_.reset();
    view_.DestroyWindow();
}

void VettleDlgBox::OnDeviceChange()
{
    if (busy_ || !exists_) {
        return;
    }
    OnRefresh();
    if (window_.UnattendedState() != 1) {
        return;
    }
    if (window_.NoGuiProcessing(*this) != 1) {
        window_.PumpWait(1000);
        if (exists_) {
            OnExit();
        }
        return;
    }
    Show();
}
