/*
 * Drives the Bluetooth send, settings and rename dialogs with clicks and keys, then checks what
 * the widgets show and what the simulated robot holds. Each test builds a WindowFixture with a
 * board description and the program's switches, starts it, fetches the dialog behind the main
 * window and finally checks that the run has finished. A fresh profile is installed around each
 * test, because the settings dialog reads its key there and stores a serial number in it. Two
 * tests also register the window's thread with the bus clock, so that simulated time passes only
 * when they allow it; they do so after the device search, which still needs time to run freely.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ApplicationProfile.h"
#include "Dialog/BTProgramDlgBox.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/PVRenameDlgBox.h"
#include "Dialog/VettleDlgBox.h"
#include "USB/framework/DeviceClock.h"
#include "gui/BTProgramDlgWindow.h"
#include "gui/GuiTests.h"
#include "gui/PVRenameDlgWindow.h"
#include "gui/VettleDlgWindow.h"
#include "gui/WindowFixture.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"
#include "sim/boards/SimulatedBluetoothRobot.h"

// The windows of the Bluetooth dialogs over simulated robots, each with a profile file of the
// test's own.
class BluetoothWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots through the meta-object: init and cleanup run around each test,
    // the others are the tests themselves, run in the order declared here.
    void init();
    void cleanup();
    void sendWindowListsSendsAndExits();
    void sendWindowAnswersWhileTheRobotIsAwaited();
    void sendWindowClosesDuringTheConnect();
    void settingsWindowNamesTheRobot();
    void renameWindowChecksTheKeysAndRenames();

private:
    // Gives null when the run shows no Bluetooth dialog or one of another class, so the tests
    // check the pointer before they use it.
    template <class Window>
    static Window* Shown(WindowFixture& fixture)
    {
        return dynamic_cast<Window*>(fixture.window->Behaviour().BluetoothView());
    }
    // The dialogs' widgets are found by object name, "control" followed by the control's number.
    // Both the name and the type must match: asking for the wrong widget class gives null, even if
    // the number is right.
    template <class Widget>
    static Widget* Find(QWidget* window, int control)
    {
        return window->findChild<Widget*>(QString("control%1").arg(control));
    }

    // One folder serves all the tests and lasts as long as the test object. Files in it outlive a
    // single test, so each test writes its own robot.hex anew and init clears the saved profile.
    QTemporaryDir folder_;
    // The profile that was installed before the test, kept so that cleanup can put it back.
    std::shared_ptr<ApplicationProfile> previous_;
};

// Without removing Corvane.conf, a serial number saved by one test would reach the next:
// settingsWindowNamesTheRobot stores 1501 but expects to start at PV01500. Removing a file that
// does not exist is no error, so the first test passes here too.
void BluetoothWindowsTest::init()
{
    const std::string defaults = folder_.filePath("DefaultProfile.ini").toStdString();
    // The temporary stream closes at the end of this statement, so the defaults are on disk before
    // the profile is built from them. The key 1234 is the one the settings window must show and
    // write.
    std::ofstream(defaults) << "[Bluetooth]\nKey=1234\n";
    std::filesystem::remove(folder_.filePath("Corvane.conf").toStdString());
    previous_ = InstallProfile(std::make_shared<ApplicationProfile>(
        folder_.filePath("Corvane.conf").toStdString(), defaults));
}

// Runs even when a check fails and leaves the test early, so a failing test does not leave its
// profile installed.
void BluetoothWindowsTest::cleanup()
{
    InstallProfile(previous_);
}

void BluetoothWindowsTest::sendWindowListsSendsAndExits()
{
    const std::string program = folder_.filePath("robot.hex").toStdString();
    std::ofstream(program) << HexRecord(0, 0x0000, {0x12, 0x34, 0x56, 0x78}) << "\n"
                           << HexRecord(0, 0x0100, {0x9A, 0xBC}) << "\n"
                           << HexRecord(1, 0) << "\n";
    WindowFixture run("pvbt", false, {"-pv", program});
    run.window->Start();
    QVERIFY(!run.window->isVisible());
    auto* window = Shown<VettleDlgWindow>(run);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Send to device"));
    QListWidget* devices = window->DeviceList();
    // The search reports through the event loop, so the list is polled while events are handled.
    QTRY_COMPARE_WITH_TIMEOUT(devices->count(), 1, 10000);
    QCOMPARE(devices->item(0)->text(), QString("PV01500"));
    auto* send = Find<QPushButton>(window, VettleDlgBox::kSend);
    QVERIFY(!send->isEnabled());
    QVERIFY(!Find<QPushButton>(window, VettleDlgBox::kCancel)->isVisible());

    devices->setCurrentRow(0);
    QCOMPARE(send->text(), QString("Send to PV01500"));
    QVERIFY(send->isEnabled());
    devices->clearSelection();
    QCOMPARE(send->text(), QString("Send"));
    QVERIFY(!send->isEnabled());

    // The selection was cleared above, and a disabled button ignores clicks, so the robot must be
    // selected again first.
    devices->setCurrentRow(0);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->Log()->toPlainText().contains("App launched!\n"), 20000);
    const QString log = window->Log()->toPlainText();
    QVERIFY2(log.startsWith("Searching for BT devices...\nFound PV01500\nAdded PV01500\n"
                            "Loading file.\nConnecting...\nConnection established.\n"),
             qPrintable(log));
    QVERIFY(log.contains("Validation passed!\nLaunching app.\n"));
    QVERIFY(!log.contains('\r'));
    // A cast to a reference throws if the first board is of another kind, so no null check is
    // needed.
    auto& robot = dynamic_cast<SimulatedBluetoothRobot&>(*run.Bus().Boards().front());
    QCOMPARE(robot.Started(), 1);
    QVERIFY(robot.Refusals().empty());
    QCOMPARE(window->ProgressWidget()->value(), window->ProgressWidget()->maximum());

    QTest::mouseClick(Find<QPushButton>(window, VettleDlgBox::kExit), Qt::LeftButton);
    QVERIFY(run.finished);
    QVERIFY(!window->isVisible());
    QCOMPARE(LastFailureCode, 0);
}

// A robot that never answers the bootloader entry: while the link waits for it the window
// handles timers and clicks. The window's thread takes part in the bus clock, so the simulated
// time stands still (the link's wait cannot end) until the window lets it run, 10 ms at a time
// between two rounds of its events.
void BluetoothWindowsTest::sendWindowAnswersWhileTheRobotIsAwaited()
{
    const std::string program = folder_.filePath("robot.hex").toStdString();
    std::ofstream(program) << HexRecord(0, 0x0000, {0x12, 0x34, 0x56, 0x78}) << "\n"
                           << HexRecord(1, 0) << "\n";
    WindowFixture run("pvbt,bootloader=never", false, {"-pv", program});
    run.window->Start();
    auto* window = Shown<VettleDlgWindow>(run);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(window->DeviceList()->count(), 1, 10000);
    window->DeviceList()->setCurrentRow(0);
    auto* send = Find<QPushButton>(window, VettleDlgBox::kSend);
    auto* cancel = Find<QPushButton>(window, VettleDlgBox::kCancel);
    const auto log = [window] { return window->Log()->toPlainText(); };

    DeviceClock& clock = run.Bus().Clock();
    clock.AddThread();
    const ClockThread windowThread(clock);
    // Lets simulated time run in steps of 10 ms until the condition holds or limitMs of simulated
    // time have passed. QTRY_VERIFY cannot do this: it handles events but does not move a clock
    // that waits for this thread.
    const auto runUntil = [&clock, window](const std::function<bool()>& done, int limitMs) {
        const std::int64_t end = clock.NowMs() + limitMs;
        while (!done() && clock.NowMs() < end) {
            window->PumpWait(10);
        }
        // Asked once more, since the last step may both reach the limit and fulfil the condition.
        return done();
    };

    // Read before the click, so the comparison below shows that not one simulated millisecond
    // passed while the window answered.
    const std::int64_t start = clock.NowMs();
    QTest::mouseClick(send, Qt::LeftButton);
    // The link's first line comes through the event loop while the link waits for the robot.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("Loading file.\nConnecting...\n"), 5000);
    bool fired = false;
    // A zero timer fires only when the event loop goes round, so it shows that the link's wait
    // does not block the window's thread.
    QTimer::singleShot(0, window, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 1000);
    QVERIFY(cancel->isVisible());
    QVERIFY(cancel->isEnabled());
    QVERIFY(!send->isEnabled());
    QVERIFY(!log().contains("(Press the reset button)"));
    QCOMPARE(clock.NowMs(), start);

    // Time runs: the robot stays silent through the whole wait.
    QVERIFY2(runUntil([&log] { return log().endsWith("Disconnected.\n"); }, 60000),
             qPrintable(log()));
    QVERIFY2(log().endsWith("Connecting...\n(Press the reset button)\nConnection timed out\n"
                            "Disconnecting.\nDisconnected.\n"),
             qPrintable(log()));
    // The silent robot is awaited for at least 30000 ms, well inside the 60000 ms that runUntil
    // allows.
    QVERIFY(clock.NowMs() - start >= 30000);
    QCOMPARE(LastFailureCode, 6);
    QVERIFY(!cancel->isVisible());
    QVERIFY(send->isEnabled());

    // A click on Cancel is handled during the wait and ends it at once.
    window->Log()->clear();
    QTest::mouseClick(send, Qt::LeftButton);
    // The log was emptied before the click, so this line can only come from the second attempt.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("Connecting...\n"), 5000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The limit of 1000 ms is far below the 30000 ms the time-out took above, so only the cancel
    // can end the wait in time.
    QVERIFY2(runUntil([&log] { return log().endsWith("Disconnected.\n"); }, 1000),
             qPrintable(log()));
    QVERIFY2(log().endsWith("Connecting...\nOperation cancelled.\nDisconnecting.\nDisconnected.\n"),
             qPrintable(log()));
    QVERIFY(send->isEnabled());

    QTest::mouseClick(Find<QPushButton>(window, VettleDlgBox::kExit), Qt::LeftButton);
    QVERIFY(run.finished);
}

// The robot is out of range, so the connect would end only at the bus's connect time-out: the
// close box ends it, and the run, at once. The window's thread takes part in the bus clock, so
// no time passes unless the window lets it.
void BluetoothWindowsTest::sendWindowClosesDuringTheConnect()
{
    const std::string program = folder_.filePath("robot.hex").toStdString();
    std::ofstream(program) << HexRecord(0, 0x0000, {0x12, 0x34, 0x56, 0x78}) << "\n"
                           << HexRecord(1, 0) << "\n";
    WindowFixture run("pvbt,attach=60000", false, {"-pv", program});
    run.window->Start();
    auto* window = Shown<VettleDlgWindow>(run);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(window->DeviceList()->count(), 1, 10000);
    window->DeviceList()->setCurrentRow(0);
    DeviceClock& clock = run.Bus().Clock();
    clock.AddThread();
    const ClockThread windowThread(clock);

    const std::int64_t start = clock.NowMs();
    QTest::mouseClick(Find<QPushButton>(window, VettleDlgBox::kSend), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->Log()->toPlainText().endsWith("Connecting...\n"), 5000);
    // No simulated time is granted after this call and nothing is polled: the run must already be
    // finished when close() returns.
    window->close();
    QVERIFY(run.finished);
    QVERIFY(clock.NowMs() - start < SimulatedBus::kConnectTimeoutMs);
}

void BluetoothWindowsTest::settingsWindowNamesTheRobot()
{
    // The robot starts with a name and key that differ from the PV01500 and 1234 to be written, so
    // the checks after the click cannot pass by chance.
    WindowFixture run("pv,btname=OLD,btkey=0000", false, {"-BT"});
    run.window->Start();
    auto* window = Shown<BTProgramDlgWindow>(run);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Bluetooth Settings (OLD)"));
    auto* name = Find<QLabel>(window, BTProgramDlgBox::kNameText);
    auto* key = Find<QLineEdit>(window, BTProgramDlgBox::kKeyEdit);
    auto* prefix = Find<QLineEdit>(window, BTProgramDlgBox::kPrefixEdit);
    auto* set = Find<QPushButton>(window, BTProgramDlgBox::kSetButton);
    QCOMPARE(name->text(), QString("PV01500"));
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QCOMPARE(key->text(), QString("1234"));
    QVERIFY(!prefix->isEnabled());
    QCOMPARE(set->toolTip(), QString("Begin programming the device with the above settings."));

    QTest::mouseClick(set, Qt::LeftButton);
    // Checked without waiting: the programming is over by the time the click returns.
    auto& robot = dynamic_cast<SimulatedBlockBootloaderBoard&>(*run.Bus().Boards().front());
    QCOMPARE(robot.BluetoothName(), std::string("PV01500"));
    QCOMPARE(robot.BluetoothKey(), std::string("1234"));
    QCOMPARE(Find<QLabel>(window, BTProgramDlgBox::kStatus)->text(),
             QString("COMPLETE! Please connect a new buggy."));
    QCOMPARE(name->text(), QString("PV01501"));
    // The serial moves from 1500 to 1501 in the window and in the profile. The default of 0 makes
    // a missing entry fail here.
    QCOMPARE(CurrentProfile().GetInt("Bluetooth", "Serial", 0), 1501);

    // Edit Settings looks for the robot again and finds it: the edits open, the button waits.
    Find<QCheckBox>(window, BTProgramDlgBox::kEditSettings)->click();
    QCOMPARE(Find<QLabel>(window, BTProgramDlgBox::kStatus)->text(),
             QString(RobotSettingsDialog::kConnected));
    QVERIFY(prefix->isEnabled());
    QVERIFY(key->isEnabled());
    QVERIFY(!set->isEnabled());

    window->close();
    QVERIFY(run.finished);
}

void BluetoothWindowsTest::renameWindowChecksTheKeysAndRenames()
{
    WindowFixture run("pv,btname=OLD,btkey=0000", false, {"-pvrename"});
    run.window->Start();
    auto* window = Shown<PVRenameDlgWindow>(run);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Pacer Vettle Bluetooth Settings (OLD)"));
    auto* nameEdit = Find<QLineEdit>(window, PVRenameDlgBox::kNameEdit);
    auto* current = Find<QLineEdit>(window, PVRenameDlgBox::kCurrentKeyEdit);
    auto* fresh = Find<QLineEdit>(window, PVRenameDlgBox::kNewKeyEdit);
    auto* again = Find<QLineEdit>(window, PVRenameDlgBox::kNewKeyAgainEdit);
    auto* status = Find<QLabel>(window, PVRenameDlgBox::kStatus);
    auto* set = Find<QPushButton>(window, PVRenameDlgBox::kSetButton);
    QCOMPARE(nameEdit->text(), QString("OLD"));
    QVERIFY(Find<QCheckBox>(window, PVRenameDlgBox::kKeepKey)->isChecked());
    QVERIFY(!current->isEnabled());
    for (QLineEdit* keyEdit : {current, fresh, again}) {
        QCOMPARE(keyEdit->echoMode(), QLineEdit::Password);
    }

    // With the old text selected, typing replaces it; otherwise the new name would be added to
    // OLD.
    nameEdit->selectAll();
    QTest::keyClicks(nameEdit, "Robo1");
    QCOMPARE(Find<QLabel>(window, PVRenameDlgBox::kNameText)->text(), QString("Robo1"));
    QTest::mouseClick(Find<QCheckBox>(window, PVRenameDlgBox::kKeepKey), Qt::LeftButton);
    QVERIFY(current->isEnabled());
    // The key edits take digits only.
    QTest::keyClicks(current, "99x99");
    // The x is dropped, leaving 9999. That is not the robot's key 0000, so the first attempt below
    // must be refused, although both entries of the new key agree.
    QCOMPARE(current->text(), QString("9999"));
    QTest::keyClicks(fresh, "4321");
    QTest::keyClicks(again, "4321");
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(status->text(), QString("INCORRECT CURRENT KEY."));
    auto& robot = dynamic_cast<SimulatedBlockBootloaderBoard&>(*run.Bus().Boards().front());
    // The refused attempt must not have written the new name, which was already in the edit.
    QCOMPARE(robot.BluetoothName(), std::string("OLD"));

    // Without this the digits typed next would join the 9999 still in the edit.
    current->clear();
    QTest::keyClicks(current, "0000");
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(status->text(), QString("COMPLETE! OK."));
    QCOMPARE(robot.BluetoothName(), std::string("Robo1"));
    QCOMPARE(robot.BluetoothKey(), std::string("4321"));

    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(run.finished);
    QCOMPARE(LastFailureCode, 0);
}

// Constructed before main, which is how the class gets into the list of GUI tests without being
// named elsewhere. The moc file included below supplies the meta-object code that Q_OBJECT needs
// in a class defined in a .cpp file.
static GuiTests::Register<BluetoothWindowsTest> registered;

#include "BluetoothWindowsTest.moc"
