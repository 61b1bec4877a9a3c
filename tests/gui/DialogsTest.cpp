/*
 * Checks the smaller windows around the main one: the error report, the web link, the About box
 * and the wait box of a command-line run. The slots of the test class build the window they need,
 * drive it with simulated keys, clicks or direct calls, and compare what the user would see.
 * Addresses meant for the desktop are diverted to a catcher through QDesktopServices handlers,
 * which have to be removed again before the catcher goes out of scope. Settings and visual style
 * belong to the whole application, so the About box test puts back what it changes.
 */
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "gui/CAboutDlg.h"
#include "gui/CStaticLink.h"
#include "gui/ErrorReportDlg.h"
#include "gui/GuiTests.h"
#include "gui/VisualStyle.h"
#include "gui/WaitBoxWindow.h"
#include "gui/WebLauncher.h"
#include "gui/WindowFixture.h"

// Receives the web addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name "Open" through the meta-object, so it has to stay a
    // slot with that name and a single QUrl argument.
    void Open(const QUrl& url) { opened.append(url); }
};

// Qt Test runs the private slots in the order declared, except the one ending in _data, which
// fills the table for the slot of the same name.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void reportShowsMessageAndDetails();
    void reportContinueAndCancel_data();
    void reportContinueAndCancel();
    void linkOpensOnlyWebAddresses();
    void aboutBox();
    void helpWithoutANetworkOpensTheInstalledReadme();
    void waitBoxCancelEndsTheRun();
    void waitBoxGoesWhenTheBoardIsPluggedIn();
};

void DialogsTest::reportShowsMessageAndDetails()
{
    const CorvaneException failure(13, "/src/Files/FileTypeHEX.cpp", "FileTypeHEX::ReadLine", 42,
                                   "p.hex: line 3: checksum error (sum 0x12)");
    ErrorReportDlg report(failure, true);
    QCOMPARE(report.windowTitle(), QString("Corvane Error"));
    // The message box holds a general sentence for the failure; the specific text given to the
    // exception opens the details box instead.
    QCOMPARE(report.MessageBox()->toPlainText(),
             QString("Not a valid HEX file, file may be corrupted."));
    QVERIFY(report.MessageBox()->font().underline());
    QCOMPARE(report.MessageBox()->font().pointSize(), 10);
    QCOMPARE(report.DetailsBox()->font().pointSize(), 9);
    const QString details = report.DetailsBox()->toPlainText();
    QVERIFY(details.startsWith("p.hex: line 3: checksum error (sum 0x12)\nVersion "));
    // No board is involved in this failure, so the line is present but has nothing after its
    // colon.
    QVERIFY(details.contains("Board Type: \n"));
    // Only the last part of the source path is kept: "/src/Files/FileTypeHEX.cpp" becomes
    // "FileTypeHEX.cpp".
    QVERIFY(details.contains("Location: FileTypeHEX.cpp @ 42 (FileTypeHEX::ReadLine)"));
    QVERIFY(!details.contains('\r'));
}

void DialogsTest::reportContinueAndCancel_data()
{
    QTest::addColumn<bool>("allowContinue");
    QTest::addColumn<QString>("action");  // "enter", "continue", "cancel", "escape"
    QTest::addColumn<bool>("result");
    QTest::newRow("Continue offered, Enter") << true << "enter" << true;
    QTest::newRow("Continue offered, clicked") << true << "continue" << true;
    QTest::newRow("Continue offered, Cancel") << true << "cancel" << false;
    QTest::newRow("Continue offered, Escape") << true << "escape" << false;
    // Enter follows the default button. It means Continue in the first row, but without a Continue
    // button it has to end as Cancel does.
    QTest::newRow("no Continue, Enter cancels") << false << "enter" << false;
    QTest::newRow("no Continue, Cancel") << false << "cancel" << false;
}

void DialogsTest::reportContinueAndCancel()
{
    QFETCH(bool, allowContinue);
    QFETCH(QString, action);
    const CorvaneException failure(6, __FILE__, "USBPICDriver::WriteChip", __LINE__);
    ErrorReportDlg report(failure, allowContinue);
    // Run() blocks until the report is closed, so the input is queued beforehand; the zero timer
    // fires once the report's own event loop is running. At that point the report is on screen and
    // isVisible() gives a meaningful answer.
    QTimer::singleShot(0, &report, [&] {
        QCOMPARE(report.ContinueButton()->isVisible(), allowContinue);
        if (action == "enter") {
            QTest::keyClick(&report, Qt::Key_Return);
        } else if (action == "escape") {
            QTest::keyClick(&report, Qt::Key_Escape);
        } else {
            QTest::mouseClick(
                action == "continue" ? report.ContinueButton() : report.CancelButton(),
                Qt::LeftButton);
        }
    });
    QTEST(report.Run(), "result");
}

void DialogsTest::linkOpensOnlyWebAddresses()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    // Files are caught too, so a file address that got past the check would be recorded here and
    // fail the isEmpty() test below.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    CStaticLink link;
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https://", ""}) {
        // The list covers a wrong scheme, a script, a bare path, a web scheme without a host, and
        // no target at all. The link has no text yet, so the empty target has nothing to fall back
        // on. A refused link must also not count as visited.
        link.SetTarget(refused);
        QVERIFY2(!link.Follow(), refused);
        QVERIFY(!link.Visited());
    }
    QVERIFY(catcher.opened.isEmpty());
    // Without a target the link opens its own text.
    link.SetTarget("");
    link.setText("https://www.quenneltek.example/shop");
    QVERIFY(link.Follow());
    QVERIFY(link.Visited());
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://www.quenneltek.example/shop")});
    // A followed link turns purple, so the colour is read after Follow() has succeeded.
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(128, 0, 128));
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

void DialogsTest::aboutBox()
{
    // The address is stored before the box is built, and both the visible link and the icon are
    // then expected to lead to it.
    QSettings().setValue("Settings/HomeUrl", "https://home.quenneltek.example/");
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("About Corvane"));
    QVERIFY(about.VersionText()->text().startsWith("Corvane, Version "));
    QCOMPARE(about.AddressLink()->text(), QString("https://home.quenneltek.example/"));
    QCOMPARE(about.IconLink()->Target(), QString("https://home.quenneltek.example/"));
    QCOMPARE(about.AddressLink()->toolTip(), QString("Go to the Quennel Tek website"));
    QSettings().remove("Settings/HomeUrl");

    // The link is readable in every style: a contrast of at least 4.5:1 with the background.
    const auto luminance = [](const QColor& colour) {
        // Turns a gamma-encoded sRGB channel between 0 and 1 into linear light, using a straight
        // line near black and a power curve above it. The weighted sum then runs from 0 for black
        // to 1 for white.
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    for (const int theme :
         {VisualStyle::kColourful, VisualStyle::kGrey, VisualStyle::kLight, VisualStyle::kDark}) {
        VisualStyle::Apply(theme);
        // A new box is built after each Apply(), so the colours measured are those of the style
        // just set.
        CAboutDlg styled;
        const double text = luminance(styled.AddressLink()->palette().color(QPalette::WindowText));
        const double background = luminance(styled.palette().color(QPalette::Window));
        // The lighter value goes on top, so the ratio is at least 1 whichever way round the
        // colours are. Black on white gives 1.05 / 0.05 = 21; two equal colours give 1.
        const double contrast =
            (std::max(text, background) + 0.05) / (std::min(text, background) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString("style %1: %2").arg(theme).arg(contrast)));
    }
    // The loop ends on the dark style; going back to the stored one keeps it from leaking into
    // later tests.
    VisualStyle::Apply(VisualStyle::Saved());
}

// Without help and home addresses (nothing set), F1 and the About box's link open the README
// installed with the program, as an HTML page, through the desktop's handler for files.
void DialogsTest::helpWithoutANetworkOpensTheInstalledReadme()
{
    QSettings().remove("Settings/HelpUrl");
    QSettings().remove("Settings/HomeUrl");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    CAboutDlg about;
    QCOMPARE(about.AddressLink()->text(), QString("Corvane's documentation"));
    QVERIFY(about.AddressLink()->Follow());
    WindowFixture fixture("");
    fixture.window->Start();
    for (QAction* top : fixture.window->Menus()->actions()) {
        for (QAction* item : top->menu()->actions()) {
            // The item is found by its shortcut and triggered directly, so the test depends
            // neither on the menu's wording nor on keyboard focus.
            if (item->shortcut() == QKeySequence(Qt::Key_F1)) {
                item->trigger();
            }
        }
    }
    QDesktopServices::unsetUrlHandler("file");
    // One address comes from the About box's link and one from the F1 item. A second item with the
    // same shortcut would raise the count.
    QCOMPARE(catcher.opened.size(), 2);
    for (const QUrl& url : catcher.opened) {
        QVERIFY2(url.isLocalFile() && url.fileName() == "README.html", qPrintable(url.toString()));
        // The address alone would not prove that the page exists, so the file is opened and its
        // contents are looked at.
        QFile page(url.toLocalFile());
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains("<html"));
        QVERIFY(html.contains("Corvane"));
    }
}

void DialogsTest::waitBoxCancelEndsTheRun()
{
    // The arguments ask for a board while none is attached, so the run has to wait and shows the
    // wait box in place of the main window.
    WindowFixture fixture("", true, {"-tiko40", CORVANE_SOURCE_DIR "/examples/blink.hex"});
    fixture.window->Start();
    QVERIFY(!fixture.window->isVisible());
    WaitBoxWindow* box = fixture.window->WaitBoxWidget();
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QString("Dialog"));
    QTest::mouseClick(box->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    QVERIFY(fixture.finished);
    QVERIFY(!box->isVisible());
    // Giving up the wait is the user's choice and leaves no failure code.
    QCOMPARE(LastFailureCode, 0);
}

void DialogsTest::waitBoxGoesWhenTheBoardIsPluggedIn()
{
    QTemporaryDir folder;
    const std::string program = folder.filePath("program.hex").toStdString();
    // A data record with four bytes at 0x800, followed by the end-of-file record (type 1).
    std::ofstream(program) << HexRecord(0, 0x800, {0x12, 0x34, 0x56, 0x78}) << "\n"
                           << HexRecord(1, 0) << "\n";
    // A real TIKO 40 (simulated) is plugged in three seconds after the start.
    WindowFixture run("tiko40,attach=3000", false, {"-tiko40", program});
    run.window->Start();
    QVERIFY(run.window->WaitBoxWidget()->isVisible());
    // The simulated clock is moved past the 3000 ms at which the board appears. After that the
    // event loop gets up to ten real seconds to notice the board, send the file and finish.
    run.Bus().Clock().SleepMs(3500);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished, 10000);
    QVERIFY(!run.window->WaitBoxWidget()->isVisible());
    QCOMPARE(LastFailureCode, 0);
    QVERIFY(run.Log().find("File sent!\n") != std::string::npos);
}

// This object is built before main() starts, which is how the test class is already in the list
// when main() walks through it.
static GuiTests::Register<DialogsTest> registered;

#include "DialogsTest.moc"
