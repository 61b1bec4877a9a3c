#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLineSwitches.h"
#include "USB/DeviceHost.h"

// A calling window for driver tests: remembers progress, waits and message boxes as short texts
// ("range 0 2", "pos 0", "step", "wait 50", "box TEXT") and waits on the bus clock.
class RecordingHost : public DeviceHost {
public:
    std::string selectedChipName() const override { return chip; }
    void setSelectedChipName(const std::string& name) override { chip = name; }
    std::string chipTableName() const override { return table; }
    const CommandLineSwitches& switches() const override { return commandLine; }

    void SetProgressRange(int low, int high) override
    {
        events.push_back("range " + std::to_string(low) + " " + std::to_string(high));
    }
    void SetProgressPos(int position) override
    {
        events.push_back("pos " + std::to_string(position));
    }
    void SetProgressStep(int step) override
    {
        events.push_back("stepsize " + std::to_string(step));
    }
    void StepProgress() override { events.push_back("step"); }
    void SetProgressState(ProgressState) override { events.push_back("state"); }
    void AppendLog(const std::string& text) override { log += text; }
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons,
                                    MessageBoxIcon) override
    {
        events.push_back("box " + text);
        return MessageBoxResult::Ok;
    }
    void PumpWait(int milliseconds) override
    {
        events.push_back("wait " + std::to_string(milliseconds));
        DeviceHost::PumpWait(milliseconds);
    }

    int Count(const std::string& event) const
    {
        int count = 0;
        for (const auto& e : events) {
            count += e == event;
        }
        return count;
    }

    std::string chip;
    std::string table;
    CommandLineSwitches commandLine;
    std::vector<std::string> events;
    std::string log;
};
