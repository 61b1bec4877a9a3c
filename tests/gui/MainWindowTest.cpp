/*
 * Drives the complete main window against simulated boards and checks what the user gets: enabled
 * controls, texts, bitmaps, menus, shortcuts, styles and the log. A slot builds a WindowFixture
 * from a text describing the board, calls Start(), acts through clicks, keys or menu items, and
 * reads the outcome from the window or its behaviour object. The shared script works in both
 * directions: slots put warnings or failures into it after building the fixture and before the
 * operation, and afterwards read from it which calls the board received. A dialog that blocks is
 * answered by a callback registered before the click that opens it.
 */
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "Dialog/CCorvanev3Dlg.h"
#include "gui/ErrorReportDlg.h"
#include "gui/GuiTests.h"
#include "gui/VisualStyle.h"
#include "gui/WindowFixture.h"

namespace {

// The order of these fields has to match both the initialiser in EnabledStates() and the lists in
// enablingPerKind_data(). They are all bool, so a swapped pair would still compile and silently
// compare the wrong controls.
struct Expected {
    bool send, execute, erase, autodetect, bootloader, receive, chipList, fileSize, radios;
};

// The enabled state of the window's controls as the user finds them.
Expected EnabledStates(const MainWindow& window)
{
    return {window.IsEnabled(DlgControl::Send),
            window.IsEnabled(DlgControl::Execute),
            window.IsEnabled(DlgControl::Erase),
            window.IsEnabled(DlgControl::Autodetect),
            window.IsEnabled(DlgControl::UpdateBootloader),
            window.IsEnabled(DlgControl::ReceiveFile),
            window.IsEnabled(DlgControl::ChipList),
            window.IsEnabled(DlgControl::FileSize),
            window.IsEnabled(DlgControl::RadioUsb)};
}

// The cast gives null if the control is not a combo box.
QComboBox* Chips(const WindowFixture& fixture)
{
    return qobject_cast<QComboBox*>(fixture.window->Control(DlgControl::ChipList));
}

// Finds an item by the exact text of its menu and of itself, ampersands included: "&File" and
// "E&xit", not "File" and "Exit". Only the direct items of each menu are looked at. The result is
// null when either text is not found, so a test of whether an item exists checks the pointer
// first.
QAction* MenuAction(const MainWindow& window, const QString& menu, const QString& item)
{
    for (QAction* top : window.Menus()->actions()) {
        if (top->text() != menu) {
            continue;
        }
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == item) {
                return action;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Only enablingPerKind is driven by a table and builds a fixture per row; the other slots build
// one fixture each. No window is therefore shared between slots, but the application's settings
// and style are.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void enablingPerKind_data();
    void enablingPerKind();
    void chipListContentsAndSelection();
    void sendWithWarningsAsTheUserSeesIt();
    void sendFailureContinueRetriesCancelStops();
    void configurationToggle();
    void styles();
    void menusHoldEveryCommand();
    void boardAttachedWhileTheWindowIsOpen();
    void exitEndsTheWindow();
};

void MainWindowTest::enablingPerKind_data()
{
    QTest::addColumn<QString>("boards");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("smallBitmap");
    QTest::addColumn<int>("largeBitmap");
    QTest::addColumn<QString>("executeText");
    // send, execute, erase, autodetect, bootloader, receive, chip list, file size, radios
    QTest::addColumn<QList<bool>>("enabled");
    // Without a board everything but the radio buttons is off, even though the test loads a file
    // first. The description is empty as well. The robot is the only other row that leaves the
    // radio buttons enabled.
    QTest::newRow("no board") << ""
                              << "" << 144 << 164 << "Execute"
                              << QList<bool>{false, false, false, false, false,
                                             false, false, false, true};
    QTest::newRow("TIKO 28") << "test,pid=0x104"
                             << "TIKO Device" << 155 << 159 << "Execute"
                             << QList<bool>{true, true,  true,  false, false,
                                            true, false, false, false};
    // This board offers the chip list but neither Erase nor Receive, the reverse of the TIKO 28
    // row above.
    QTest::newRow("ARM HID") << "test,pid=0x107"
                             << "Quennel HID Device" << 145 << 157 << "Execute"
                             << QList<bool>{true,  true, false, false, false,
                                            false, true, false, false};
    // The fullest row: everything is available except the radio buttons.
    QTest::newRow("KX210 v9") << "test,pid=0x10A"
                              << "KX210 v9 Device" << 187 << 188 << "Execute"
                              << QList<bool>{true, true, true, true, true, true, true, true, false};
    QTest::newRow("robot") << "test,pid=0x10E"
                           << "Pacer Vettle" << 202 << 205 << "Execute"
                           << QList<bool>{true,  true,  true,  false, false,
                                          false, false, false, true};
    // The same bitmaps as the KX210 v9 in normal mode, but only Send and Execute remain, and the
    // Execute button changes its caption because it now leaves the bootloader.
    QTest::newRow("KX210 v9 bootloader")
        << "test,pid=0x111"
        << "KX210v9 Bootloader Mode" << 187 << 188 << "Leave Bootloader"
        << QList<bool>{true, true, false, false, false, false, false, false, false};
}

void MainWindowTest::enablingPerKind()
{
    QFETCH(QString, boards);
    // Each row gets a window of its own, so nothing enabled for one board can carry over to the
    // next.
    WindowFixture fixture(boards.toStdString());
    fixture.window->Start();
    QVERIFY(fixture.window->isVisible());
    // Nothing is loaded or named yet: nothing to reload, save or clear.
    for (const DlgControl control :
         {DlgControl::Reload, DlgControl::SaveFile, DlgControl::ClearFile}) {
        QVERIFY(!fixture.window->IsEnabled(control));
    }
    // A program is loaded the way a user reloads a typed file name.
    auto* fileName = qobject_cast<QLineEdit*>(fixture.window->Control(DlgControl::FileName));
    // The file is loaded before any state is read, so the table describes a window that already
    // holds a program. HexFile() supplies the name that is typed here.
    QTest::keyClicks(fileName, QString::fromStdString(fixture.HexFile(0x800, {1, 2, 3, 4})));
    fixture.Click(DlgControl::Reload);
    QVERIFY(fixture.window->Behaviour().FileLoaded());
    QCOMPARE(fixture.window->ShownBitmap("file"), 186);

    QTEST(QString::fromStdString(fixture.window->GetText(DlgControl::Description)), "description");
    QTEST(fixture.window->ShownBitmap("small"), "smallBitmap");
    QTEST(fixture.window->ShownBitmap("large"), "largeBitmap");
    QTEST(QString::fromStdString(fixture.window->GetText(DlgControl::Execute)), "executeText");
    QFETCH(QList<bool>, enabled);
    const Expected got = EnabledStates(*fixture.window);
    // Put in the same order as the table's lists, from Send at index 0 to the radio buttons at
    // index 8. When the lists differ, QCOMPARE reports the index, which leads straight to the
    // control.
    const QList<bool> states{got.send,       got.execute,    got.erase,
                             got.autodetect, got.bootloader, got.receive,
                             got.chipList,   got.fileSize,   got.radios};
    QCOMPARE(states, enabled);
}

void MainWindowTest::chipListContentsAndSelection()
{
    WindowFixture fixture("test,pid=0x106");
    fixture.window->Start();
    QComboBox* chips = Chips(fixture);
    QVERIFY(chips->isEnabled());
    // The keyboard steps below go as far as index 2, so at least three entries are needed, the
    // placeholder included.
    QVERIFY(chips->count() > 2);
    QCOMPARE(chips->itemText(0), QString("<select chip>"));
    // The dsPIC board keeps the selected chip; none was chosen yet, so "<select chip>" shows.
    QCOMPARE(chips->currentIndex(), 0);
    // The placeholder is not a chip: while it is shown, the selection is reported as an empty
    // string.
    QCOMPARE(fixture.window->Behaviour().GetSelectedChip(), std::string());

    // The user picks the third chip with the keyboard: Send then writes for that chip.
    chips->setFocus();
    // Each press moves one entry down, from 0 to 1 to 2, and takes effect without Enter. The list
    // needs the focus to act on the keys.
    QTest::keyClick(chips, Qt::Key_Down);
    QTest::keyClick(chips, Qt::Key_Down);
    QCOMPARE(chips->currentIndex(), 2);
    const std::string picked = chips->itemText(2).toStdString();
    QCOMPARE(fixture.window->Behaviour().GetSelectedChip(), picked);
    auto* fileName = qobject_cast<QLineEdit*>(fixture.window->Control(DlgControl::FileName));
    QTest::keyClicks(fileName, QString::fromStdString(fixture.HexFile(0x100, {9, 8, 7})));
    fixture.Click(DlgControl::Reload);
    fixture.Click(DlgControl::Send);
    // The script holds the chip that was in force when the write reached the board, so this proves
    // that the selection goes all the way through and is not merely displayed.
    QCOMPARE(script.chipAtWrite, picked);
    // Index 2 is one of the 128-byte-page positions of the list.
    QCOMPARE(script.blockSizeAtWrite, 128);
}

void MainWindowTest::sendWithWarningsAsTheUserSeesIt()
{
    WindowFixture fixture("test,pid=0x105");
    // Each warning is a code and a text. Two of them share code 20 and must still be listed
    // separately.
    script.warnings = {{20, "EEPROM verify failed [f00000]-[f00010]"},
                       {20, "Flash memory not verified - may be due to code protect"},
                       {42, "Board Voltage too high"}};
    fixture.window->Start();
    fixture.window->Behaviour().LoadFile(fixture.HexFile(0x800, {1, 2, 3}));
    fixture.Click(DlgControl::Send);
    const std::string log = fixture.Log();
    // The five lines are searched for as one string, so they must follow each other directly, in
    // the order of the script and numbered from 1. The codes do not appear in the log.
    QVERIFY2(log.find("File sending...\n"
                      "File sent with 3 warnings:\n"
                      "  1: EEPROM verify failed [f00000]-[f00010]\n"
                      "  2: Flash memory not verified - may be due to code protect\n"
                      "  3: Board Voltage too high\n") != std::string::npos,
             log.c_str());
    // Warnings alone do not turn a sent file into a failure.
    QCOMPARE(LastFailureCode, 0);
    auto* progress = qobject_cast<QProgressBar*>(fixture.window->Control(DlgControl::Progress));
    QCOMPARE(progress->value(), 0);
    // The controls are usable again and the cursor is back.
    QVERIFY(fixture.window->IsEnabled(DlgControl::Send));
    // Null means that every override cursor set during the write was also taken off again; one
    // left over would keep the whole application on the wrong cursor.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void MainWindowTest::sendFailureContinueRetriesCancelStops()
{
    WindowFixture fixture("test,pid=0x105");
    // One failure for the first attempt and one for the retry, both with code 6.
    script.writeFailures = {6, 6};
    fixture.window->Start();
    fixture.window->Behaviour().LoadFile(fixture.HexFile(0x800, {1, 2, 3}));
    // First failure: Continue (Enter on the default button); second failure: Cancel.
    WindowFixture::AnswerNextModal([](QWidget* modal) {
        auto* report = qobject_cast<ErrorReportDlg*>(modal);
        QVERIFY(report);
        QVERIFY(report->ContinueButton()->isVisible());
        QTest::keyClick(report, Qt::Key_Return);
        // The second answer is registered from within the first. Return has already closed the
        // first report, but the retry can begin only when this callback has returned, so the
        // answer is in place before the second report opens.
        WindowFixture::AnswerNextModal([](QWidget* again) {
            auto* second = qobject_cast<ErrorReportDlg*>(again);
            QVERIFY(second);
            QTest::mouseClick(second->CancelButton(), Qt::LeftButton);
        });
    });
    fixture.Click(DlgControl::Send);
    // The first attempt plus exactly one retry; Cancel on the second report must not lead to a
    // third write.
    QCOMPARE(std::count(script.calls.begin(), script.calls.end(), "WriteChip 256"), 2);
    QVERIFY(fixture.Log().find("File not sent!\n") != std::string::npos);
    // After Cancel the code of the last failure remains as the result of the operation.
    QCOMPARE(LastFailureCode, 6);
}

void MainWindowTest::configurationToggle()
{
    WindowFixture fixture("test,pid=0x105");
    fixture.window->Start();
    CCorvanev3Dlg& behaviour = fixture.window->Behaviour();
    QVERIFY(behaviour.switches().writeConfig);
    QCOMPARE(fixture.window->GetText(DlgControl::ConfigText), std::string("Write Config Enabled"));
    // The icon is drawn to an image because icons cannot be compared by content. Both states are
    // drawn at the same size, so a difference between the images comes from the picture itself.
    const QImage on = fixture.Button(DlgControl::ConfigToggle)->icon().pixmap(48, 36).toImage();

    fixture.Click(DlgControl::ConfigToggle);
    QVERIFY(!behaviour.switches().writeConfig);
    QCOMPARE(fixture.window->GetText(DlgControl::ConfigText), std::string("Write Config Disabled"));
    const QImage off = fixture.Button(DlgControl::ConfigToggle)->icon().pixmap(48, 36).toImage();
    // This shows only that the picture changes with the state, not which picture is shown.
    QVERIFY(on != off);

    fixture.Click(DlgControl::ConfigToggle);
    QVERIFY(behaviour.switches().writeConfig);
    QCOMPARE(fixture.window->GetText(DlgControl::ConfigText), std::string("Write Config Enabled"));
}

void MainWindowTest::styles()
{
    WindowFixture fixture("");
    fixture.window->Start();
    // Each row ties a menu item to the number stored for it and to whether the window background
    // should come out dark.
    const struct {
        const char* item;
        int theme;
        bool darkWindow;
    } choices[] = {{"&Light", 34, false},
                   {"&Grey", 33, false},
                   {"&Colourful", 32, false},
                   {"&Dark", 35, true}};
    for (const auto& choice : choices) {
        QAction* action = MenuAction(*fixture.window, "&Style", choice.item);
        QVERIFY(action);
        action->trigger();
        // Choosing an item has to do two things at once: store the number for the next start and
        // apply it to the running application.
        QCOMPARE(QSettings().value("Settings/Theme").toInt(), choice.theme);
        QCOMPARE(VisualStyle::Current(), choice.theme);
        // Exactly the chosen style carries the check mark.
        for (QAction* other : action->actionGroup()->actions()) {
            QCOMPARE(other->isChecked(), other == action);
        }
        // Lightness runs from 0 to 255, so 128 divides dark backgrounds from light ones.
        QCOMPARE(QApplication::palette().color(QPalette::Window).lightness() < 128,
                 choice.darkWindow);
        // The widget style is Fusion for all four choices; a choice must not switch it.
        QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
    }
    // An unknown stored number falls back to Dark.
    QSettings().setValue("Settings/Theme", 7);
    QCOMPARE(VisualStyle::Saved(), 35);
}

void MainWindowTest::menusHoldEveryCommand()
{
    WindowFixture fixture("");
    fixture.window->Start();
    // The items are looked up by name, so this checks that each one exists in its menu but not
    // where it stands.
    const QMap<QString, QStringList> menus = {
        {"&File",
         {"&Open File", "&Reload File", "&Save File", "&Clear File", "Clear &Window", "E&xit"}},
        {"&Style", {"&Light", "&Dark", "&Grey", "&Colourful"}},
        {"&Chip",
         {"&Send File", "E&xecute Program", "&Erase Chip", "&Autodetect", "Update &Bootloader",
          "&Receive File"}},
        {"&Help", {"&Topics", "Quennel &Website", "&About Corvane"}},
    };
    for (auto menu = menus.begin(); menu != menus.end(); ++menu) {
        for (const QString& item : menu.value()) {
            QAction* action = MenuAction(*fixture.window, menu.key(), item);
            QVERIFY2(action, qPrintable(menu.key() + " " + item));
            // Menu items are never disabled, whatever the buttons show.
            QVERIFY(action->isEnabled());
        }
    }
    QCOMPARE(MenuAction(*fixture.window, "&Help", "&Topics")->shortcut(), QKeySequence(Qt::Key_F1));
    const struct {
        const char* menu;
        const char* item;
        QKeySequence keys;
    } shortcuts[] = {
        {"&File", "&Open File", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"&File", "&Save File", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"&File", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"&Chip", "&Send File", QKeySequence(Qt::Key_F5)},
    };
    for (const auto& shortcut : shortcuts) {
        QCOMPARE(MenuAction(*fixture.window, shortcut.menu, shortcut.item)->shortcut(),
                 shortcut.keys);
    }
    // Groups of commands are set apart: Clear and Exit in File, Erase in Chip, About in Help.
    const QMap<QString, int> separators = {{"&File", 2}, {"&Style", 0}, {"&Chip", 3}, {"&Help", 1}};
    // The loop goes over the menus the window really has. A menu missing from the map gets the
    // value 0, so an added menu with separators would fail here until it is entered.
    for (QAction* top : fixture.window->Menus()->actions()) {
        const QList<QAction*> items = top->menu()->actions();
        // QCOMPARE needs both sides to have the same type, and count_if returns a signed
        // difference type, hence the cast on the expected number.
        QCOMPARE(std::count_if(items.begin(), items.end(),
                               [](const QAction* item) { return item->isSeparator(); }),
                 static_cast<long>(separators.value(top->text())));
    }
    // A menu command runs the same operation as its button.
    fixture.window->AppendLogText("something\r\n");
    MenuAction(*fixture.window, "&File", "Clear &Window")->trigger();
    QCOMPARE(fixture.Log(), std::string());
    QCOMPARE(fixture.Button(DlgControl::Send)->toolTip(),
             QString("Sends the loaded data to the connected device"));
}

void MainWindowTest::boardAttachedWhileTheWindowIsOpen()
{
    WindowFixture fixture("test,pid=0x105,attach=2000");
    fixture.window->Start();
    // 164 is the large bitmap of the "no board" row in enablingPerKind_data(), and the 159
    // expected at the end is that of the TIKO 28 row.
    QCOMPARE(fixture.window->ShownBitmap("large"), 164);
    // Moves the simulated clock past the 2000 ms at which the board appears. The retrying
    // comparison below then lets the event loop run until the window has caught up.
    fixture.Bus().Clock().SleepMs(2500);
    // The window looks at device changes by itself.
    QTRY_COMPARE(fixture.window->GetText(DlgControl::Description), std::string("TIKO Device"));
    QCOMPARE(fixture.window->ShownBitmap("large"), 159);
}

void MainWindowTest::exitEndsTheWindow()
{
    WindowFixture fixture("test,pid=0x105");
    fixture.window->Start();
    fixture.Click(DlgControl::Exit);
    // The fixture's flag and the window's visibility are checked separately: a window that was
    // merely hidden would leave the program running.
    QVERIFY(fixture.finished);
    QVERIFY(!fixture.window->isVisible());
    // The board was told to run its program.
    QVERIFY(std::find(script.calls.begin(), script.calls.end(), "Execute 0") != script.calls.end());
}

// Being static, the object is private to this file, so other test files can use the same name for
// theirs. A second registration of the same class would run its tests twice.
static GuiTests::Register<MainWindowTest> registered;

#include "MainWindowTest.moc"
