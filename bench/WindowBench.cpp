// The window's own costs: building and showing the main window, and how long the window goes
// without handling its events while a board is written or a program is sent to the robot over
// Bluetooth (it must keep repainting and answering).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "CCustomCommandLineInfo.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/VettleDlgBox.h"
#include "USB/framework/CorvaneException.h"
#include "gui/GuiFrontEnd.h"
#include "gui/MainWindow.h"
#include "sim/bus/SimulatedBus.h"

namespace {

// The application of the window benchmarks, made once; offscreen unless a display is named.
QApplication& Application()
{
    static int argc = 1;
    static char name[] = "corvane_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        auto* made = new QApplication(argc, argv);
        GuiFrontEnd::SetUpApplication();
        return made;
    }();
    return *application;
}

// Simulated boards installed for the benchmark; real time unless `fast`.
class BoardOnBus {
public:
    BoardOnBus(const std::string& boards, bool fast)
    {
        bus_ = SimulatedBoardRegistry::BuildBus(boards, {.fast = fast, .stateDir = {}, .traceFile = {}});
        previous_ = InstallDeviceBus(bus_);
    }
    ~BoardOnBus() { InstallDeviceBus(previous_); }

private:
    std::shared_ptr<DeviceBus> bus_;
    std::shared_ptr<DeviceBus> previous_;
};

// From constructing the main window to its first paint, with a board to show.
void WindowShown(benchmark::State& state)
{
    Application();
    BoardOnBus board("tiko40", true);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        MainWindow window(FrontEndRequest{}, nullptr);
        window.Start();
        window.repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(window.isVisible());
    }
}

// Measures the longest time between two turns of the event loop while `operation` runs and then
// until `done` holds; returns it in ms, and the whole time in `elapsed` (ms).
double LongestGap(const std::function<void()>& operation, const std::function<bool()>& done,
                  double& elapsed)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double gap = 0;
    // A zero timer runs once on every turn of the event loop.
    QTimer turn;
    turn.setInterval(0);
    QEventLoop loop;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gap = std::max(gap, static_cast<double>(now - last) / 1e6);
        last = now;
        if (done()) {
            loop.quit();
        }
    });
    turn.start();
    operation();
    loop.exec();
    turn.stop();
    elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return gap;
}

// Sends the example program to a simulated TIKO 40 running in real time, as the Send button
// does, and reports the longest time between two turns of the event loop ("max_gap_ms").
void EventLoopGapWhileWriting(benchmark::State& state)
{
    Application();
    BoardOnBus board("tiko40", false);
    MainWindow window(FrontEndRequest{}, nullptr);
    window.Start();
    window.Behaviour().LoadFile(std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex");
    double longest = 0;
    for (auto _ : state) {
        double elapsed = 0;
        longest = std::max(longest, LongestGap([&window] { window.Behaviour().OnBnClickedBtnSend(); },
                                               [] { return true; }, elapsed));
        state.SetIterationTime(elapsed / 1e3);
    }
    state.counters["max_gap_ms"] = longest;
}

// Sends the example program with the send dialog ("-pv", the robot reachable over Bluetooth
// only) to a simulated robot running in real time, as the dialog's Send button does, and reports
// the longest time between two turns of the event loop ("max_gap_ms"). With argument 1 the
// robot never answers the bootloader entry and the send is cancelled after 3 s of waiting.
void EventLoopGapWhileSendingOverBluetooth(benchmark::State& state)
{
    const bool silent = state.range(0) == 1;
    Application();
    BoardOnBus robot(silent ? "pvbt,bootloader=never" : "pvbt", false);
    const std::string program = std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex";
    CCustomCommandLineInfo parser;
    FrontEndRequest request;
    request.arguments = {"-pv", program};
    for (const std::string& argument : request.arguments) {
        parser.ParseArgument(argument);
    }
    request.switches = parser.Switches();
    MainWindow window(request, nullptr);
    window.Start();
    VettleDlgBox* send = window.Behaviour().SendDialog();
    if (!send) {
        state.SkipWithError("the send dialog did not open");
        return;
    }
    double elapsed = 0;
    LongestGap([] {}, [send] { return !send->Searching(); }, elapsed);
    send->OnSelectionChange(0);
    double longest = 0;
    for (auto _ : state) {
        QTimer cancel;
        cancel.setSingleShot(true);
        cancel.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cancel, &QTimer::timeout, [send] { send->OnCancel(); });
        const double gap = LongestGap(
            [&] {
                send->OnSend();
                if (silent) {
                    cancel.start(3000);
                }
            },
            [send] { return !send->Busy(); }, elapsed);
        longest = std::max(longest, gap);
        state.SetIterationTime(elapsed / 1e3);
    }
    state.counters["max_gap_ms"] = longest;
    state.counters["exit_code"] = LastFailureCode;
}

}  // namespace

BENCHMARK(WindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(EventLoopGapWhileWriting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EventLoopGapWhileSendingOverBluetooth)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2);
