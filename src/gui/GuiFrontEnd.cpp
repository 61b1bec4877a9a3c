#include "gui/GuiFrontEnd.h"

#include <QApplication>
#include <QTimer>
#include <ostream>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "gui/DisplayCheck.h"
#include "gui/MainWindow.h"
#include "gui/VisualStyle.h"

namespace {

// How often the wait for a board looks at --wait-timeout.
constexpr int kTimeoutCheckMs = 200;
// On virtual time, how often the idle window lets time pass (each turn moves it on to the next
// thing due at once) and looks at --wait-timeout.
constexpr int kVirtualTurnMs = 10;

}  // namespace

GuiFrontEnd::GuiFrontEnd(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

void GuiFrontEnd::SetUpApplication()
{
    QCoreApplication::setOrganizationName("QuennelTek");
    QCoreApplication::setApplicationName("Corvane");
    QGuiApplication::setDesktopFileName("corvane");
    // The native format is INI on Linux, in ~/.config/QuennelTek/Corvane.conf: the file the
    // core's ApplicationProfile reads and writes too.
    VisualStyle::Apply(VisualStyle::Saved());
}

int GuiFrontEnd::Run(const FrontEndRequest& request)
{
    // Qt ends the process when it cannot reach the display: find out first.
    if (const std::string problem = DisplayCheck::Problem(); !problem.empty()) {
        err_ << "corvane: " << problem << "; running on the console.\n";
        return kWindowsUnavailable;
    }
    // Qt sees only the program name: the command line belongs to the switch parser.
    int argc = 1;
    char name[] = "corvane";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    SetUpApplication();

    MainWindow window(request, &out_);
    QObject::connect(&window, &MainWindow::Finished, &application, &QApplication::quit,
                     Qt::QueuedConnection);

    // Virtual time moves on only while a thread waits on the bus clock, and the window's thread
    // waits in the event loop instead: the idle window's turns let it pass.
    DeviceBus& bus = CurrentDeviceBus();
    std::optional<std::int64_t> deadline;
    if (request.waitTimeoutMs) {
        deadline = bus.Clock().NowMs() + *request.waitTimeoutMs;
    }
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, &window,
                     [&] { IdleTurn(window, request, deadline); });
    if (bus.OnVirtualTime()) {
        turns.start(kVirtualTurnMs);
    } else if (deadline) {
        turns.start(kTimeoutCheckMs);
    }

    window.Start();
    if (!window.Behaviour().Ended()) {
        application.exec();
    }
    return LastFailureCode;
}

void GuiFrontEnd::IdleTurn(MainWindow& window, const FrontEndRequest& request,
                           std::optional<std::int64_t>& deadline)
{
    // An operation under way waits on the clock itself.
    if (window.Busy() || window.Behaviour().Ended()) {
        return;
    }
    DeviceBus& bus = CurrentDeviceBus();
    if (bus.OnVirtualTime()) {
        const bool ahead = deadline && *deadline > bus.Clock().NowMs();
        bus.PassIdleTime(ahead ? deadline : std::nullopt);
    }
    // A board that came meanwhile has been written; the window may have ended.
    if (!deadline || !window.Behaviour().WaitBox() || bus.Clock().NowMs() < *deadline) {
        return;
    }
    deadline.reset();
    err_ << "corvane: no suitable board within " << *request.waitTimeoutMs / 1000.0
         << " s; giving up.\n";
    // Nothing was written and no one cancelled: that is no success.
    if (LastFailureCode == 0) {
        LastFailureCode = 1;
    }
    window.CancelWaiting();
}
