#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CCustomCommandLineInfo.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "Dialog/ScriptedDriver.h"
#include "Dialog/ScriptedView.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/WarningList.h"
#include "sim/NoRefusals.h"
#include "sim/SimulatedBoardRegistry.h"

// The main window's behaviour on a simulated bus of test boards, driven by ScriptedDriver and
// shown in a ScriptedView. Boards: "test,pid=0x105" is a kind-5 board (see ScriptedDriver).
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        script = DriverScript{};
        LastFailureCode = 0;
        WarningList.clear();
    }

    void TearDown() override
    {
        dialog_.reset();
        subscription_.reset();
        if (bus_) {
            ExpectNoRefusals(bus_->Refusals());
            InstallDeviceBus(previous_);
        }
    }

    // Installs a simulated bus with `boards` (none when empty) on virtual time.
    SimulatedBus& Boards(const std::string& boards)
    {
        bus_ = boards.empty() ? std::make_shared<SimulatedBus>(SimulatedBusOptions{})
                              : SimulatedBoardRegistry::BuildBus(boards, {});
        previous_ = InstallDeviceBus(bus_);
        return *bus_;
    }

    // The window for a command line (arguments as the user typed them, switches with '-').
    CCorvanev3Dlg& Window(const std::vector<std::string>& arguments = {})
    {
        CCustomCommandLineInfo parser;
        for (const std::string& argument : arguments) {
            parser.ParseArgument(argument);
        }
        dialog_ = std::make_unique<CCorvanev3Dlg>(parser.Switches(), arguments, view, nullptr,
                                                  probes);
        return *dialog_;
    }

    // The window initialised: interactive without a program file, else the unattended start.
    CCorvanev3Dlg& Started(const std::vector<std::string>& arguments = {})
    {
        CCorvanev3Dlg& window = Window(arguments);
        subscription_ = CurrentDeviceBus().SubscribeDeviceChanges([this] {
            if (NoGuiDlgBox* box = dialog_->WaitBox()) {
                box->OnDeviceChange();
            }
        });
        window.OnInitDialog();
        return window;
    }

    // Lets `milliseconds` of bus time pass, handling device changes as the console does.
    void WaitFor(int milliseconds)
    {
        const auto end = CurrentDeviceBus().Clock().NowMs() + milliseconds;
        while (!dialog_->Ended() && CurrentDeviceBus().Clock().NowMs() < end) {
            CurrentDeviceBus().WaitForDeviceChange(
                static_cast<int>(end - CurrentDeviceBus().Clock().NowMs()));
        }
    }

    const std::string& LogText() const { return dialog_->Log().Text(); }

    int CallCount(const std::string& prefix) const
    {
        int count = 0;
        for (const std::string& call : script.calls) {
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    static std::unique_ptr<USBDevice> MakeDriver() { return std::make_unique<ScriptedDriver>(); }

    ScriptedView view;
    // The driver classes the window's scheduler probes.
    USBScheduler::ProbeTable probes{&MakeDriver};
    TempDir files;
    std::unique_ptr<CCorvanev3Dlg> dialog_;

private:
    std::shared_ptr<SimulatedBus> bus_;
    std::shared_ptr<DeviceBus> previous_;
    std::shared_ptr<void> subscription_;
};

// The code of the failure `action` raises; 0 when it raises none.
template <class Action>
int FailureOf(Action action)
{
    try {
        action();
    } catch (const CorvaneException& failure) {
        return failure.code;
    }
    return 0;
}

// An Intel HEX file of `bytes` at `address` (and an end record).
inline std::string HexFile(std::uint16_t address, const std::vector<std::uint8_t>& bytes)
{
    return HexRecord(0, address, bytes) + "\n" + HexRecord(1, 0) + "\n";
}
