#pragma once

#include <string>

#include "Dialog/BluetoothDialogState.h"
#include "RecordingProgressSink.h"
#include "USB/framework/DeviceBus.h"

// A Bluetooth dialog window for the behaviour tests: it keeps the log and the progress bar's
// calls; PumpWait moves the bus clock on.
class ScriptedBluetoothDialog : public BluetoothDialogState {
public:
    std::string log;
    RecordingProgressSink progress;

    ProgressSink& ProgressBar() override { return progress; }
    void AppendLogText(const std::string& text) override { log += text; }
    void PumpWait(int milliseconds) override { CurrentDeviceBus().Clock().SleepMs(milliseconds); }
};
