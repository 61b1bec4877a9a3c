#pragma once

#include <string>
#include <vector>

#include "CommandLineSwitches.h"
#include "USB/framework/DeviceHost.h"

// A calling window for driver tests: it records the progress messages and the pauses a driver
// makes ("range 0 3", "pos 2", "step", "wait 10") and the message boxes it shows ("box TEXT"),
// and waits on the bus clock.
class RecordingHost : public DeviceHost {
public:
    std::string selectedChipName() const override { return chip; }
    void setSelectedChipName(const std::string& name) override { chip = name; }
    std::string chipTableName() const override { return table; }
    const CommandLineSwitches& switches() const override { return commandLine; }

    ProgressSink& Progress() override { return progress_; }
    void AppendLog(const std::string& text) override { log += text; }
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons,
                                    MessageBoxIcon) override
    {
        Record("box " + text);
        return MessageBoxResult::Ok;
    }
    void PumpWait(int milliseconds) override
    {
        Record("wait " + std::to_string(milliseconds));
        DeviceHost::PumpWait(milliseconds);
    }

    void ShowTilecoresDebug(USBTilecoreDriver&) override { Record("debug dialog"); }

    // How many recorded events equal `event`.
    int Count(const std::string& event) const
    {
        int n = 0;
        for (const auto& e : events) {
            n += e == event;
        }
        return n;
    }

    std::vector<std::string> events;
    std::string log;
    std::string chip;
    std::string table;
    CommandLineSwitches commandLine;

private:
    // The progress bar, recorded in the same list as the pauses, so that their order shows.
    class Bar final : public ProgressSink {
    public:
        explicit Bar(RecordingHost& host) : host_(host) {}
        void SetRange(int32_t low, int32_t high) override
        {
            host_.Record("range " + std::to_string(low) + " " + std::to_string(high));
        }
        void SetPos(int32_t position) override { host_.Record("pos " + std::to_string(position)); }
        void SetStep(int32_t step) override { host_.Record("stepsize " + std::to_string(step)); }
        void Step() override { host_.Record("step"); }

    private:
        RecordingHost& host_;
    };

    void Record(std::string event) { events.push_back(std::move(event)); }

    Bar progress_{*this};
};
