/*
 * Tests what the user can do while the window is busy, and which file or question an action leads
 * to. A write runs inside the click on Send, so the tests get into the middle of it through the
 * progress bar's valueChanged signal and answer dialogs through callbacks registered in advance.
 * What these callbacks see is mostly noted in local variables and checked once the click has
 * returned. The two write tests use a simulated TIKO 40P with files large enough for many progress
 * steps; the others use a scripted board or none.
 */
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "Dialog/CCorvanev3Dlg.h"
#include "gui/GuiTests.h"
#include "gui/WindowFixture.h"

// The window while an operation runs: the Cancel beside the progress bar, the controls held
// disabled, the close box's question; Erase's question; which file Send and Return load.
namespace {

// The operation controls a user could press.
const DlgControl kOperationControls[] = {
    DlgControl::Send,       DlgControl::Execute,          DlgControl::Erase,
    DlgControl::Autodetect, DlgControl::UpdateBootloader, DlgControl::ReceiveFile,
    DlgControl::OpenFile,   DlgControl::Reload,           DlgControl::SaveFile,
    DlgControl::ClearFile,  DlgControl::FileName,         DlgControl::ChipList,
    DlgControl::RadioUsb,   DlgControl::RadioBluetooth,   DlgControl::Exit,
};

// Null if the progress control is not a QProgressBar; the tests connect to its signal, so they
// rely on the type.
QProgressBar* Bar(const WindowFixture& fixture)
{
    return qobject_cast<QProgressBar*>(fixture.window->Control(DlgControl::Progress));
}

// A HEX file of `length` bytes from `address`, 16 a record.
std::string LargeHexFile(const WindowFixture& fixture, std::uint32_t address, int length)
{
    const std::string path = fixture.Path("large.hex");
    std::ofstream out(path);
    // A length that is not a multiple of 16 is rounded up: 20 would write 32 bytes. No extended
    // address records are written, so the end has to stay within 64 KB. With 0x800 and 8192 bytes
    // there are 512 records, ending just below 0x2800.
    for (int offset = 0; offset < length; offset += 16) {
        // Every byte of a record holds the record's number, so neighbouring records differ. The
        // number wraps to 0 after 256 records.
        out << HexRecord(0, static_cast<std::uint16_t>(address + offset),
                         std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(offset / 16)))
            << "\n";
    }
    out << HexRecord(1, 0) << "\n";
    return path;
}

}  // namespace

class OperationControlsTest : public QObject {
    Q_OBJECT
private slots:
    void cancelStopsAWriteAtASafePointWithEveryControlHeld();
    void closeDuringAWriteAsksWhetherToCancelIt();
    void eraseAsksFirstWithNoAsTheDefault();
    void returnAndSendLoadTheFileTheBoxNames();
    void fileDialogShowsWholeColumnHeaders();
};

// A real write to a simulated TIKO 40P on virtual time; the user presses Cancel once the bar
// shows a quarter: the write stops at the next row, the log says what state the chip is in, and
// the controls come back.
void OperationControlsTest::cancelStopsAWriteAtASafePointWithEveryControlHeld()
{
    WindowFixture fixture("tiko40", false);
    fixture.window->Start();
    // Large enough that plenty of the write is still to come when a quarter of it is done.
    fixture.window->Behaviour().LoadFile(LargeHexFile(fixture, 0x800, 8192));
    QVERIFY(fixture.window->IsEnabled(DlgControl::Send));
    QVERIFY(!fixture.window->CancelButton()->isVisible());

    bool pressed = false;
    std::vector<DlgControl> enabledDuring;
    bool cancelShown = false;
    QString barText;
    // Called from within the write itself each time the bar moves, which is the only chance to
    // look at the window before Click() returns.
    QObject::connect(Bar(fixture), &QProgressBar::valueChanged, [&](int) {
        QProgressBar* bar = Bar(fixture);
        // On a bar from 0 to 100 the first value of 25 or more gets past this line. After that the
        // flag turns every later change away, so Cancel is pressed once.
        if (pressed || bar->value() - bar->minimum() < (bar->maximum() - bar->minimum()) / 4) {
            return;
        }
        pressed = true;
        // All states are read before Cancel is clicked, because the click may itself change what
        // is enabled or shown.
        for (const DlgControl control : kOperationControls) {
            if (fixture.window->Control(control)->isEnabled()) {
                enabledDuring.push_back(control);
            }
        }
        cancelShown = fixture.window->CancelButton()->isVisible() &&
                      fixture.window->CancelButton()->isEnabled();
        barText = bar->text();
        QTest::mouseClick(fixture.window->CancelButton(), Qt::LeftButton);
    });
    fixture.Click(DlgControl::Send);

    QVERIFY(pressed);
    QVERIFY2(enabledDuring.empty(), "a control was enabled during the write");
    QVERIFY(cancelShown);
    QVERIFY2(barText.startsWith("Writing ") && barText.endsWith("%"), qPrintable(barText));
    const std::string log = fixture.Log();
    // The log must say that the write stopped, that the board was left unstarted and that the file
    // does not count as sent.
    QVERIFY2(log.find("Write stopped after ") != std::string::npos, log.c_str());
    QVERIFY2(log.find("The board was not started") != std::string::npos, log.c_str());
    QVERIFY2(log.find("File not sent!") != std::string::npos, log.c_str());
    QVERIFY(fixture.window->Behaviour().Stopped());
    QVERIFY(!fixture.window->CancelButton()->isVisible());
    // The controls are back as the behaviour left them, and the next write is not stopped.
    QVERIFY(fixture.window->IsEnabled(DlgControl::Send));
    // The loop during the write looked at the widgets' own state, so that is checked here too,
    // next to the window's IsEnabled().
    QVERIFY(fixture.window->Control(DlgControl::Send)->isEnabled());
    // Stopped() still tells how the last write ended, but the request itself must be gone by now,
    // or it would stop the next write as well.
    QVERIFY(!fixture.window->Behaviour().Cancel().Requested());
    fixture.Click(DlgControl::Send);
    // The log still holds "File not sent!" from the first write, but that does not contain "File
    // sent", so a match can come only from the second.
    QVERIFY2(fixture.Log().find("File sent") != std::string::npos, fixture.Log().c_str());
}

// The close box during a write asks; No goes on writing, Yes stops the write and then closes
// the window without starting the half-written board.
void OperationControlsTest::closeDuringAWriteAsksWhetherToCancelIt()
{
    // No comes first and Yes second, each with a new window and board, because after Yes the
    // window is finished.
    for (const bool yes : {false, true}) {
        WindowFixture fixture("tiko40", false);
        fixture.window->Start();
        fixture.window->Behaviour().LoadFile(LargeHexFile(fixture, 0x800, 4096));
        bool asked = false;
        QString question;
        QObject::connect(Bar(fixture), &QProgressBar::valueChanged, [&](int value) {
            if (asked || value < 10) {
                return;
            }
            // Set before close() is called, so that progress changes arriving later, even while
            // the question is open, return at once and do not ask again.
            asked = true;
            // Registered before close(), which puts up the question and waits for its answer.
            WindowFixture::AnswerNextModal([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                question = box->text();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            fixture.window->close();
        });
        fixture.Click(DlgControl::Send);
        QVERIFY(asked);
        QVERIFY2(question.contains("Cancel it"), qPrintable(question));
        const std::string log = fixture.Log();
        // After Yes the write has stopped and the window has ended; after No the file is sent in
        // full and the window stays open, the attempt to close it being forgotten.
        if (yes) {
            QVERIFY2(log.find("Write stopped after ") != std::string::npos, log.c_str());
            QVERIFY(fixture.finished);
        } else {
            QVERIFY2(log.find("File sent") != std::string::npos, log.c_str());
            QVERIFY(!fixture.finished);
        }
    }
}

void OperationControlsTest::eraseAsksFirstWithNoAsTheDefault()
{
    WindowFixture fixture("test,pid=0x105");
    fixture.window->Start();
    QString question;
    WindowFixture::AnswerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        question = box->text();
        // Checks the default button and then also presses Return, so that a hasty Enter is shown
        // to erase nothing.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
    });
    fixture.Click(DlgControl::Erase);
    QCOMPARE(question, QString("Erase the chip on the TIKO 40P? This cannot be undone."));
    // The script records the calls that reach the board; a refused question must not produce one.
    QCOMPARE(std::count(script.calls.begin(), script.calls.end(), "EraseChip"), 0);

    // The same click with the other answer proves that the question does not simply block Erase
    // for good.
    WindowFixture::AnswerNextModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        box->button(QMessageBox::Yes)->click();
    });
    fixture.Click(DlgControl::Erase);
    QVERIFY2(fixture.Log().find("Erase complete!") != std::string::npos, fixture.Log().c_str());
}

// Return in File Name loads the file typed there; Send with a name typed since the last load
// loads it and sends it, and the log names the file sent.
void OperationControlsTest::returnAndSendLoadTheFileTheBoxNames()
{
    WindowFixture fixture("test,pid=0x105");
    fixture.window->Start();
    auto* fileName = qobject_cast<QLineEdit*>(fixture.window->Control(DlgControl::FileName));
    const std::string first = fixture.HexFile(0x800, {1, 2, 3, 4}, "first.hex");
    QTest::keyClicks(fileName, QString::fromStdString(first));
    QTest::keyClick(fileName, Qt::Key_Return);
    QVERIFY(fixture.window->Behaviour().FileLoaded());
    // Return may only load. Every call that begins with "WriteChip" is counted, whatever follows
    // the name, and none is expected.
    QCOMPARE(std::count_if(script.calls.begin(), script.calls.end(),
                           [](const std::string& call) { return call.starts_with("WriteChip"); }),
             0);

    // Two bytes longer than the first file and with other contents, so the two can be told apart
    // in memory.
    const std::string second = fixture.HexFile(0x800, {9, 9, 9, 9, 9, 9}, "second.hex");
    // Typed keys are added to the text already in the box, so the first name has to be removed.
    fileName->clear();
    QTest::keyClicks(fileName, QString::fromStdString(second));
    fixture.Click(DlgControl::Send);
    // Eight bytes are read although the file has six. It covers 0x800 to 0x805, and the last two
    // places, 0x806 and 0x807, read as 0xFF because the file gives no data for them.
    std::vector<std::uint8_t> sent(8);
    fixture.window->Behaviour().Program().ReadBytes(0x800, sent.data(), sent.size());
    QCOMPARE(sent, (std::vector<std::uint8_t>{9, 9, 9, 9, 9, 9, 0xFF, 0xFF}));
    const std::string log = fixture.Log();
    QVERIFY2(log.find("Sending " + second + "\n") != std::string::npos, log.c_str());
    QVERIFY2(log.find("File sent") != std::string::npos, log.c_str());
}

void OperationControlsTest::fileDialogShowsWholeColumnHeaders()
{
    WindowFixture fixture("");
    fixture.window->Start();
    QStringList cut;
    bool seen = false;
    WindowFixture::AnswerNextModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        QVERIFY(chooser);
        auto* details = chooser->findChild<QTreeView*>();
        QVERIFY(details);
        QHeaderView* header = details->header();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = details->model()->headerData(column, Qt::Horizontal).toString();
            // Guards against an empty pass: if no header were examined, the list of cut titles
            // would be empty too. Finding a known title shows that the loop saw real columns.
            seen = seen || title == "Date Modified";
            // A title is cut when its column is narrower than the text drawn in the header's font:
            // 100 pixels for a title of 120, for instance. Hidden columns are left out because the
            // user does not see them.
            if (!header->isSectionHidden(column) &&
                header->sectionSize(column) < header->fontMetrics().horizontalAdvance(title)) {
                cut << title;
            }
        }
        // Closes the dialog without choosing a file, so that the click on Open File can return.
        chooser->reject();
    });
    fixture.Click(DlgControl::OpenFile);
    QVERIFY(seen);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

static GuiTests::Register<OperationControlsTest> registered;

#include "OperationControlsTest.moc"
