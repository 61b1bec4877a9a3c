#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <numeric>

#include "Dialog/CTilecoresDebug.h"
#include "gui/ErrorReportDlg.h"
#include "gui/GuiTests.h"
#include "gui/TilecoresDebugWindow.h"
#include "gui/WindowFixture.h"
#include "sim/boards/SimulatedTilecoresBoard.h"

namespace {

// The "Debug" settings of the Tilecores board in a profile of the test's own, written the way
// the Qt settings class writes them; the previous profile folder comes back afterwards.
class DebugProfile {
public:
    DebugProfile() : previous_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
    }
    ~DebugProfile() { qputenv("XDG_CONFIG_HOME", previous_); }

    void Set(const QString& key, const QVariant& value)
    {
        QSettings settings(folder_.filePath("QuennelTek/Corvane.conf"), QSettings::NativeFormat);
        settings.setValue("Debug/" + key, value);
    }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

SimulatedTilecoresBoard& Board(WindowFixture& fixture)
{
    return dynamic_cast<SimulatedTilecoresBoard&>(*fixture.Bus().Boards().front());
}

TilecoresDebugWindow* DebugWindow(QWidget* modal)
{
    return qobject_cast<TilecoresDebugWindow*>(modal);
}

void Repeat(std::string& text, const std::string& line, int times)
{
    for (int i = 0; i < times; ++i) {
        text += line;
    }
}

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

class TilecoresDebugWindowTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheDialogsTexts();
    void buttonsDriveTheBoardDuringARead();
    void escapeClosesLikeClose();
    void failedCommandEndsTheDialogWithAReport();
};

void TilecoresDebugWindowTest::showsTheDialogsTexts()
{
    WindowFixture fixture("tilecores", false);
    fixture.window->Start();
    bool seen = false;
    WindowFixture::AnswerNextModal([&](QWidget* modal) {
        TilecoresDebugWindow* window = DebugWindow(modal);
        QVERIFY(window);
        seen = true;
        QCOMPARE(window->windowTitle(), QString("TileCores debugging"));
        QVERIFY(window->isModal());
        QCOMPARE(window->parentWidget(), fixture.window.get());
        QCOMPARE(window->findChild<QLabel*>()->text(), QString("Select an option:"));
        const QStringList captions = {
            "1) Init: ':X;\\n'",
            "2) Erase: ':Z;\\n'",
            "3) Send16: ':V<32-bitInst0><32-bitInst1>..<32-bitInst15>;\\n'",
            "4) ProgramRow: ':U<32-bitAddress>;\\n'",
            "5) Deinit: ':Y;\\n'",
        };
        for (int i = 0; i < captions.size(); ++i) {
            QPushButton* button = window->Button(1028 + i);
            QVERIFY(button);
            QCOMPARE(button->text(), captions[i]);
            QVERIFY(button->isVisible());
        }
        QCOMPARE(window->Button(CTilecoresDebug::kCloseControl)->text(), QString("Close"));
        QCOMPARE(window->findChildren<QPushButton*>().size(), 6);
        // The user works in the dialog: no wait cursor over it.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QTest::mouseClick(window->Button(CTilecoresDebug::kCloseControl), Qt::LeftButton);
    });
    fixture.Click(DlgControl::ReceiveFile);
    QVERIFY(seen);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(Board(fixture).Firmware().Commands(), std::string());
}

// The user steps the board through a whole row by hand: init, erase, the Data setting 32 times,
// program the row at the Address setting, deinit. Each press sends one command; the driver's
// log lines appear in the main window while the dialog is open; closing it ends the read-back,
// which brings no file: the board sends nothing back.
void TilecoresDebugWindowTest::buttonsDriveTheBoardDuringARead()
{
    DebugProfile profile;
    QByteArray data(80, '\0');
    std::iota(data.begin(), data.end(), 0);
    profile.Set("Data", data);  // only the first 64 bytes go out
    profile.Set("Address", 0x1D000800);
    WindowFixture fixture("tilecores", false);
    fixture.window->Start();
    QVERIFY(fixture.Button(DlgControl::ReceiveFile)->isEnabled());

    std::string logWhileOpen;
    WindowFixture::AnswerNextModal([&](QWidget* modal) {
        TilecoresDebugWindow* window = DebugWindow(modal);
        QVERIFY(window);
        auto press = [&](int control, int times = 1) {
            for (int i = 0; i < times; ++i) {
                QTest::mouseClick(window->Button(control), Qt::LeftButton);
            }
        };
        press(1028);
        press(1029);
        press(1030, 32);
        press(1031);
        press(1032);
        // Out of order, again and again: each press still sends its one command.
        press(1032);
        press(1028, 2);
        logWhileOpen = fixture.Log();
        QVERIFY(window->isVisible());
        press(CTilecoresDebug::kCloseControl);
    });
    fixture.Click(DlgControl::ReceiveFile);

    std::string expected = "Attempting to extract program from chip.\n"
                           "Init send. Rx = OK.\n"
                           "Erase send. Rx = OK.\n";
    Repeat(expected, "Data send. Rx = OK.\n", 32);
    expected += "Address send. Rx = OK.\nDeinit send. Rx = OK.\n";
    QVERIFY2(logWhileOpen.find(expected) != std::string::npos, logWhileOpen.c_str());
    QVERIFY2(fixture.Log().find("Nothing received: the board cannot send its memory back.\n") !=
                 std::string::npos,
             fixture.Log().c_str());
    QVERIFY2(fixture.Log().find("File received!") == std::string::npos, fixture.Log().c_str());
    // No file came of it: there is nothing to send.
    QVERIFY(!fixture.window->IsEnabled(DlgControl::Send));
    QVERIFY(fixture.window->IsEnabled(DlgControl::ReceiveFile));

    TilecoresFirmware& firmware = Board(fixture).Firmware();
    QCOMPARE(firmware.Commands(), "XZ" + std::string(32, 'V') + "UYYXX");
    // Only the deinit after deinit was out of place.
    QCOMPARE(Board(fixture).Refusals().size(), std::size_t(1));
    const std::vector<std::uint8_t>& flash = firmware.ProgramFlash().Bytes();
    for (std::size_t at = 0; at < 2048; ++at) {
        QCOMPARE(int(flash[0x800 + at]), int(at % 64));
    }
    QCOMPARE(int(flash[0x7FF]), 0xFF);
    QCOMPARE(int(flash[0x1000]), 0xFF);
}

void TilecoresDebugWindowTest::escapeClosesLikeClose()
{
    WindowFixture fixture("tilecores", false);
    fixture.window->Start();
    int opened = 0;
    const auto answer = [&](QWidget* modal) {
        QVERIFY(DebugWindow(modal));
        ++opened;
        QTest::mouseClick(DebugWindow(modal)->Button(1028), Qt::LeftButton);
        if (opened == 1) {
            QTest::keyClick(modal, Qt::Key_Escape);
        } else {
            modal->close();  // the close box
        }
    };
    WindowFixture::AnswerNextModal(answer);
    fixture.Click(DlgControl::ReceiveFile);
    WindowFixture::AnswerNextModal(answer);
    fixture.Click(DlgControl::ReceiveFile);
    QCOMPARE(opened, 2);
    // A new dialog for each read-back; the driver object (and its open port) lives on.
    QCOMPARE(Board(fixture).Firmware().Commands(), std::string("XX"));
    QCOMPARE(Occurrences(fixture.Log(), "Init send. Rx = OK.\n"), 2);
    QCOMPARE(Occurrences(fixture.Log(), "Nothing received: the board cannot send its memory back.\n"),
             2);
    QVERIFY(Board(fixture).Refusals().empty());
}

// The port the settings name cannot be opened: the dialog closes, and the read-back reports the
// failure as any failed operation does.
void TilecoresDebugWindowTest::failedCommandEndsTheDialogWithAReport()
{
    DebugProfile profile;
    profile.Set("PortOverride", "/dev/ttyNoSuchPort");
    WindowFixture fixture("tilecores", false);
    fixture.window->Start();
    bool reported = false;
    WindowFixture::AnswerNextModal([&](QWidget* modal) {
        QVERIFY(DebugWindow(modal));
        QTest::mouseClick(DebugWindow(modal)->Button(1029), Qt::LeftButton);
        WindowFixture::AnswerNextModal([&](QWidget* next) {
            auto* report = qobject_cast<ErrorReportDlg*>(next);
            QVERIFY(report);
            reported = true;
            QVERIFY2(report->DetailsBox()->toPlainText().contains("ttyNoSuchPort"),
                     qPrintable(report->DetailsBox()->toPlainText()));
            QTest::mouseClick(report->CancelButton(), Qt::LeftButton);
        });
    });
    fixture.Click(DlgControl::ReceiveFile);
    QVERIFY(reported);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(LastFailureCode, 56);  // the port was not found
    QVERIFY(fixture.Log().find("File received!") == std::string::npos);
    QCOMPARE(Board(fixture).Firmware().Commands(), std::string());
    QVERIFY(fixture.window->IsEnabled(DlgControl::ReceiveFile));
}

static GuiTests::Register<TilecoresDebugWindowTest> registered;

#include "TilecoresDebugWindowTest.moc"
