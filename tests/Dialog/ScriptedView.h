/*
 * Lets the window run without a screen. A test fills in the answers first, drives the window, then
 * compares the public records with what it expects. Continue and message box answers are queues
 * used from the front, with a default once they are empty, whereas the file answers are given
 * again on each request. Waiting only advances the bus clock.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Dialog/CTilecoresDebug.h"
#include "Dialog/ScriptedBluetoothDialog.h"
#include "Dialog/WidgetStateView.h"
#include "RecordingProgressSink.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"

// A view for the behaviour tests: it records what the window shows and answers its questions
// from a script. PumpWait moves the bus clock on, as a real wait would.
class ScriptedView : public WidgetStateView {
public:
    struct Report {
        int code;
        bool allowContinue;
        std::string boardTypeName;
        std::string usbDescription;
    };
    struct Message {
        std::string text;
        MessageBoxButtons buttons;
    };

    // Answers to the failure report's Continue (default: Cancel) and to message boxes.
    std::deque<bool> continueAnswers;
    std::deque<MessageBoxResult> messageAnswers;
    // Left unset, the matching request returns an empty optional.
    std::optional<std::string> openFileAnswer;
    std::optional<std::string> saveFileAnswer;

    std::vector<Report> reports;
    std::vector<Message> messages;
    // The resource numbers of the Bluetooth dialogs opened.
    std::vector<int> bluetoothDialogs;
    std::vector<int> debugPresses;
    int debugDialogs = 0;
    std::vector<int> pumpWaits;
    int waitBoxShown = 0;
    bool waitBoxVisible = false;
    bool waitCursor = false;
    RecordingProgressSink progress;

    ProgressSink& ProgressBar() override { return progress; }
    // Dropped here because the tests read the text from the window's own log, through
    // DialogTest::LogText.
    void AppendLogText(const std::string&) override {}
    void ClearLogText() override {}

    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon) override
    {
        messages.push_back({text, buttons});
        // Without a scripted answer an Ok box gets Ok and any other box gets Cancel, so a test
        // must queue an answer to get past a question.
        if (messageAnswers.empty()) {
            return buttons == MessageBoxButtons::Ok ? MessageBoxResult::Ok
                                                    : MessageBoxResult::Cancel;
        }
        const MessageBoxResult answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    bool ShowFailureReport(const CorvaneException& failure, bool allowContinue) override
    {
        reports.push_back(
            {failure.code, allowContinue, failure.boardTypeName, failure.usbDescription});
        // A report that does not allow Continue uses up no answer: with {true} queued, such a
        // report returns false and the next one that allows it returns true.
        if (!allowContinue || continueAnswers.empty()) {
            return false;
        }
        const bool answer = continueAnswers.front();
        continueAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> ChooseOpenFile() override { return openFileAnswer; }
    std::optional<std::string> ChooseSaveFile() override { return saveFileAnswer; }
    void ShowWaitBox(bool visible) override
    {
        // Only showing is counted: true, true, false leaves the count at 2 and the box hidden.
        waitBoxShown += visible ? 1 : 0;
        waitBoxVisible = visible;
    }
    std::unique_ptr<BluetoothDialogView> CreateBluetoothDialog(int resource) override
    {
        // The caller owns the dialog, and its log and progress go with it; only the resource
        // number stays here.
        bluetoothDialogs.push_back(resource);
        return std::make_unique<ScriptedBluetoothDialog>();
    }
    // Presses the scripted buttons of the Tilecores debugging dialog until one closes it.
    void ShowTilecoresDebug(CTilecoresDebug& dialog) override
    {
        ++debugDialogs;
        // Press returns false when the dialog closes, and the presses after that are not sent. In
        // the Tilecores test the 1029 behind kCloseControl therefore has no effect. Running out of
        // presses also ends the dialog.
        for (const int control : debugPresses) {
            if (!dialog.Press(control)) {
                break;
            }
        }
    }
    void SetWaitCursor(bool shown) override { waitCursor = shown; }
    void PumpWait(int milliseconds) override
    {
        pumpWaits.push_back(milliseconds);
        CurrentDeviceBus().Clock().SleepMs(milliseconds);
    }

    // Codes come in the order reported with repeats kept, so a test can compare them with a plain
    // list.
    std::vector<int> ReportCodes() const
    {
        std::vector<int> codes;
        for (const Report& report : reports) {
            codes.push_back(report.code);
        }
        return codes;
    }
};
