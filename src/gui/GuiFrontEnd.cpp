#include "gui/GuiFrontEnd.h"

#include <QApplication>
#include <QTimer>
#include <ostream>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "USB/CorvaneException.h"
#include "USB/DeviceBus.h"
#include "gui/MainWindow.h"
#include "gui/VisualStyle.h"

namespace {

// How often the wait for a board looks at --wait-timeout.
constexpr int kTimeoutCheckMs = 200;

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
    // Qt sees only the program name: the command line belongs to the switch parser.
    int argc = 1;
    char name[] = "corvane";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    SetUpApplication();

    MainWindow window(request, &out_);
    QObject::connect(&window, &MainWindow::Finished, &application, &QApplication::quit,
                     Qt::QueuedConnection);

    QTimer timeout;
    if (request.waitTimeoutMs) {
        const std::int64_t start = CurrentDeviceBus().Clock().NowMs();
        QObject::connect(&timeout, &QTimer::timeout, &window, [&, start] {
            NoGuiDlgBox* box = window.Behaviour().WaitBox();
            if (!box || window.Busy() ||
                CurrentDeviceBus().Clock().NowMs() - start < *request.waitTimeoutMs) {
                return;
            }
            timeout.stop();
            err_ << "corvane: no suitable board within " << *request.waitTimeoutMs / 1000.0
                 << " s; giving up.\n";
            // Nothing was written and no one cancelled: that is no success.
            if (LastFailureCode == 0) {
                LastFailureCode = 1;
            }
            window.CancelWaiting();
        });
        timeout.start(kTimeoutCheckMs);
    }

    window.Start();
    if (!window.Behaviour().Ended()) {
        application.exec();
    }
    return LastFailureCode;
}
