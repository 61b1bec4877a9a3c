/*
 * Builds a MainWindow over a simulated bus for one test and puts the earlier bus back afterwards.
 * The constructor clears the shared globals, installs the bus, parses the arguments and creates
 * the window; tests then start it, click its controls and read its log. Because a click that opens
 * a modal window does not return until that window closes, AnswerNextModal has to be called before
 * the click.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CCustomCommandLineInfo.h"
#include "Dialog/ScriptedDriver.h"
#include "RecordText.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/WarningList.h"
#include "gui/MainWindow.h"
#include "sim/SimulatedBoardRegistry.h"

// The Qt window over a simulated bus on virtual time. With `scripted`, the boards are driven by
// ScriptedDriver ("test,pid=0x10N" is a kind-N board); otherwise by the real drivers.
class WindowFixture {
public:
    explicit WindowFixture(const std::string& boards, bool scripted = true,
                           const std::vector<std::string>& arguments = {})
    {
        // These are globals that outlive a fixture, so an earlier test's script, failure code or
        // warnings would otherwise show up in this one.
        script = DriverScript{};
        LastFailureCode = 0;
        WarningList.clear();
        bus_ = boards.empty() ? std::make_shared<SimulatedBus>(SimulatedBusOptions{})
                              : SimulatedBoardRegistry::BuildBus(boards, {});
        // The replaced bus is kept for the destructor to reinstall.
        previous_ = InstallDeviceBus(bus_);
        CCustomCommandLineInfo parser;
        for (const std::string& argument : arguments) {
            parser.ParseArgument(argument);
        }
        FrontEndRequest request;
        request.switches = parser.Switches();
        request.arguments = arguments;
        window = scripted ? std::make_unique<MainWindow>(request, nullptr,
                                                         USBScheduler::ProbeTable{&MakeScripted})
                          : std::make_unique<MainWindow>(request, nullptr);
        QObject::connect(window.get(), &MainWindow::Finished, [this] { finished = true; });
    }

    ~WindowFixture()
    {
        // The window must go while its own bus is still installed; as a member it would otherwise
        // outlive the destructor's body and be destroyed after the switch back.
        window.reset();
        InstallDeviceBus(previous_);
    }

    SimulatedBus& Bus() { return *bus_; }

    // A HEX file of `bytes` at `address` in a temporary folder.
    std::string HexFile(std::uint16_t address, const std::vector<std::uint8_t>& bytes,
                        const std::string& name = "program.hex")
    {
        const std::string path = Path(name);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the path is returned.
        std::ofstream(path) << HexRecord(0, address, bytes) << "\n" << HexRecord(1, 0) << "\n";
        return path;
    }
    std::string Path(const std::string& name) const
    {
        return folder_.filePath(QString::fromStdString(name)).toStdString();
    }

    QAbstractButton* Button(DlgControl control) const
    {
        // Gives null when the control is not a button, so Click is only for controls that are.
        return qobject_cast<QAbstractButton*>(window->Control(control));
    }
    void Click(DlgControl control) const { QTest::mouseClick(Button(control), Qt::LeftButton); }
    std::string Log() const { return window->GetText(DlgControl::Log); }

    // Runs `answer` on the next modal window that opens (a report, a message box, a file
    // dialog), from inside its own event loop.
    static void AnswerNextModal(std::function<void(QWidget*)> answer)
    {
        auto* timer = new QTimer;
        auto* waited = new QElapsedTimer;
        waited->start();
        QObject::connect(timer, &QTimer::timeout, [timer, waited, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            // Keeps polling every 10 ms until a modal window appears. After 5 seconds it gives up
            // without calling the answer, so a test needs a flag of its own to prove that the
            // answer ran.
            if (!modal && waited->elapsed() < 5000) {
                return;
            }
            // Stopped before the answer runs, since the answer may spin the event loop and would
            // otherwise be called again.
            timer->stop();
            timer->deleteLater();
            delete waited;
            if (modal) {
                answer(modal);
            }
        });
        timer->start(10);
    }

    std::unique_ptr<MainWindow> window;
    bool finished = false;

private:
    static std::unique_ptr<USBDevice> MakeScripted() { return std::make_unique<ScriptedDriver>(); }

    QTemporaryDir folder_;
    std::shared_ptr<SimulatedBus> bus_;
    std::shared_ptr<DeviceBus> previous_;
};
