// The window's own costs: building and showing the main window, and how long the window goes
// without handling its events while a board is written (it must keep repainting and answering).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "gui/GuiFrontEnd.h"
#include "gui/MainWindow.h"
#include "sim/SimulatedBus.h"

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

// A simulated 40-pin TIKO module installed for the benchmark; real time unless `fast`.
class BoardOnBus {
public:
    explicit BoardOnBus(bool fast)
    {
        bus_ = SimulatedBoardRegistry::BuildBus("tiko40", {.fast = fast, .stateDir = {}, .traceFile = {}});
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
    BoardOnBus board(true);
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

// Sends the example program to a simulated TIKO 40 running in real time, as the Send button
// does, and reports the longest time between two turns of the event loop ("max_gap_ms").
void EventLoopGapWhileWriting(benchmark::State& state)
{
    Application();
    BoardOnBus board(false);
    MainWindow window(FrontEndRequest{}, nullptr);
    window.Start();
    window.Behaviour().LoadFile(std::string(CORVANE_SOURCE_DIR) + "/examples/blink.hex");
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        double gap = 0;
        // A zero timer runs once on every turn of the event loop.
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, static_cast<double>(now - last) / 1e6);
            last = now;
        });
        turn.start();
        window.Behaviour().OnBnClickedBtnSend();
        const qint64 end = clock.nsecsElapsed();
        gap = std::max(gap, static_cast<double>(end - last) / 1e6);
        turn.stop();
        longest = std::max(longest, gap);
        state.SetIterationTime(static_cast<double>(end) / 1e9);
    }
    state.counters["max_gap_ms"] = longest;
}

}  // namespace

BENCHMARK(WindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(EventLoopGapWhileWriting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
