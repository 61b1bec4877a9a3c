/*
 * Starts the window with a program file or a job and checks that it works through the run without
 * a user: load, wait for an accepted board, write or erase or read, start the program and end.
 * With a board present the whole run takes place inside the start of the window, so boards,
 * switches and scripted failures are set beforehand. WaitFor lets time pass for boards that come
 * or go later. Ended tells whether the run is over, and LastFailureCode is the code it ends with.
 */
#include <fstream>

#include "Dialog/DialogFixture.h"
#include "Dialog/VettleDlgBox.h"
#include "NullProgressSink.h"

namespace {

// The unattended run: a program file and board switches on the command line.
class UnattendedTest : public DialogTest {
protected:
    // Returns the full path, ready to be passed as an argument. The bytes should not include 0xFF,
    // because WrittenData leaves that value out.
    std::string Program(const std::vector<std::uint8_t>& bytes = {0xDE, 0xAD, 0xBE, 0xEF})
    {
        const std::string file = files.File("blink.hex");
        std::ofstream(file) << HexFile(0x0800, bytes);
        return file;
    }

    std::map<std::uint32_t, std::uint8_t> WrittenData() const
    {
        std::map<std::uint32_t, std::uint8_t> data;
        for (const auto& [address, byte] : script.written) {
            // Blocks are written whole, with 0xFF after the program, so this value is taken as
            // filling and dropped.
            if (byte != 0xFF) {
                data[address] = byte;
            }
        }
        return data;
    }
};

TEST_F(UnattendedTest, BoardAttachedAtStartIsWrittenAndStarted)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started({"-tiko40", Program()});
    EXPECT_TRUE(window.Ended());
    EXPECT_FALSE(window.WindowShown());
    // The board is there from the start, so the wait box never appears. The run still pauses once
    // for 1000 before it writes, as the pump waits below show.
    EXPECT_EQ(view.waitBoxShown, 0);
    EXPECT_EQ(LogText(),
              "Loading file...\r\nFile loaded from...\r\n=> blink.hex\r\nFile sending...\r\n"
              "File sent!\r\n");
    EXPECT_EQ(WrittenData(), (std::map<std::uint32_t, std::uint8_t>{
                                 {0x800, 0xDE}, {0x801, 0xAD}, {0x802, 0xBE}, {0x803, 0xEF}}));
    EXPECT_EQ(script.chipAtWrite, "18F4455");
    EXPECT_EQ(script.tableAtWrite, "8bConfigData.csv");
    // The program is started after the write, so Execute is the last call.
    EXPECT_EQ(script.calls.back(), "Execute 0");
    EXPECT_EQ(view.pumpWaits, std::vector<int>{1000});
    EXPECT_EQ(window.UnattendedState(), 0);
    EXPECT_EQ(LastFailureCode, 0);
}

TEST_F(UnattendedTest, WaitsForTheBoardThenWrites)
{
    // The board is known but attached only after 2000. The start therefore returns with the run
    // still open and the wait box showing.
    Boards("test,pid=0x105,attach=2000");
    CCorvanev3Dlg& window = Started({"-tiko40", Program()});
    EXPECT_FALSE(window.Ended());
    EXPECT_TRUE(view.waitBoxVisible);
    EXPECT_EQ(view.waitBoxShown, 1);
    EXPECT_EQ(CallCount("WriteChip"), 0);
    WaitFor(5000);
    EXPECT_TRUE(window.Ended());
    EXPECT_FALSE(view.waitBoxVisible);
    EXPECT_EQ(CallCount("WriteChip"), 1);
    // One pause more than when the board is present at the start.
    EXPECT_EQ(view.pumpWaits, (std::vector<int>{1000, 1000}));
    EXPECT_EQ(LastFailureCode, 0);
}

TEST_F(UnattendedTest, UnexpectedBoardKeepsWaiting)
{
    Boards("test,pid=0x104,description=TIKO 28");
    CCorvanev3Dlg& window = Started({"-tiko40", Program()});
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(
        view.messages[0].text,
        "Unexpected device attached:\n\nCmdLine Switches =  -tiko40\nDevice Attached = TIKO 28\n"
        "This board is accepted with -tiko28.");
    EXPECT_EQ(view.messages[0].buttons, MessageBoxButtons::Ok);
    EXPECT_FALSE(window.Ended());
    // A wrong board does not end the run. The mismatch is told once, code 50 is stored, and the
    // window goes on waiting for another board.
    EXPECT_EQ(window.UnattendedState(), 1);
    EXPECT_TRUE(view.waitBoxVisible);
    EXPECT_EQ(LastFailureCode, 50);
    EXPECT_EQ(CallCount("WriteChip"), 0);

    // Cancel ends the run with the mismatch's code; the board is told to start its program.
    window.WaitBox()->OnCancel();
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(script.calls.back(), "Execute 0");
    EXPECT_EQ(LastFailureCode, 50);
}

TEST_F(UnattendedTest, DeviceCheckReportsTheFirstRuleThatApplies)
{
    Boards("test,pid=0x102,description=VOLC board");
    // Two board switches are given, but there is one message and one code, 24: the check stops at
    // the first rule that applies and does not go on to the others.
    CCorvanev3Dlg& window = Started({"-pc", "-volc", Program()});
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text,
              "Wrong device for program, please use a Pacer Cirrenta Buggy:\n\n"
              "CmdLine Switches =  -pc -volc\nDevice Attached = VOLC board");
    EXPECT_EQ(LastFailureCode, 24);
    EXPECT_EQ(window.UnattendedState(), 1);
    EXPECT_TRUE(view.waitBoxVisible);
}

TEST_F(UnattendedTest, CorrectBoardAfterAMismatch)
{
    // The wrong board leaves at 1000 and the right one arrives at 1500, so for a while nothing is
    // attached. The run must survive that gap, write exactly once and replace the stored 50 with
    // 0.
    Boards("test,pid=0x104,detach=1000;test,pid=0x105,attach=1500");
    CCorvanev3Dlg& window = Started({"-tiko40", Program()});
    EXPECT_EQ(LastFailureCode, 50);
    WaitFor(5000);
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(CallCount("WriteChip"), 1);
    EXPECT_EQ(LastFailureCode, 0);
}

// Without a board switch any known kind is accepted here, and the kind itself decides the chip
// data table. This kind has no preset chip, so the name at the write is empty.
TEST_F(UnattendedTest, KindWithoutSwitchUsesItsTable)
{
    Boards("test,pid=0x106");
    Started({Program()});
    EXPECT_EQ(CallCount("WriteChip"), 1);
    EXPECT_EQ(script.chipAtWrite, "");
    EXPECT_EQ(script.tableAtWrite, "16bConfigData.csv");
}

// The same board with only -tiko40 is written as 18F4455 with 8bConfigData.csv, as the first test
// shows. Both values given on the command line replace those presets.
TEST_F(UnattendedTest, CommandLineChipAndTableWin)
{
    Boards("test,pid=0x105");
    Started({"-tiko40", "-chip", "18F4550", "-csv", "CustomChipConfigData.csv", Program()});
    EXPECT_EQ(script.chipAtWrite, "18F4550");
    EXPECT_EQ(script.tableAtWrite, "CustomChipConfigData.csv");
}

TEST_F(UnattendedTest, Kx330IsStartedBeforeTheWrite)
{
    Boards("test,pid=0x110");
    Started({"-kx330", Program()});
    ASSERT_GE(script.calls.size(), 3u);
    // Both searches give positions in the same call list, so the smaller one is the earlier call.
    // On this board a start comes before the write, not only after it.
    const auto execute = std::find(script.calls.begin(), script.calls.end(), "Execute 0");
    const auto write = std::find(script.calls.begin(), script.calls.end(), "WriteChip 256");
    EXPECT_LT(execute, write);
    EXPECT_EQ(LastFailureCode, 0);
}

TEST_F(UnattendedTest, CancelWithNothingAttached)
{
    Boards("");
    CCorvanev3Dlg& window = Started({"-tiko40", Program()});
    EXPECT_TRUE(view.waitBoxVisible);
    window.WaitBox()->OnCancel();
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(window.WaitBox(), nullptr);
    EXPECT_FALSE(view.waitBoxVisible);
    // Cancelling before any board was seen is not a failure. After a mismatch the same button
    // keeps code 50.
    EXPECT_EQ(LastFailureCode, 0);
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(UnattendedTest, EndsOfTheRunAndTheirCodes)
{
    struct Case {
        std::string name;
        std::string hexFile;            // content of the program file
        std::deque<int> writeFailures;  // the report is answered with Cancel
        int executeFailure;
        int exitCode;
        std::vector<int> reports;
        // An empty text means that nothing may be logged at all. The loop checks this separately,
        // because every string ends with an empty one.
        std::string logEnd;
    };
    const std::string program = HexFile(0x800, {1, 2, 3});
    const std::vector<Case> cases = {
        {"empty program", ":00000001FF\n", {}, 0, 2, {}, "No program loaded.\r\n"},
        {"damaged file",
         ":0400000001020304FF\n:00000001FF\n",
         {},
         0,
         13,
         {13},
         ""},  // reported before any board is waited for: nothing in the log
        {"write fails", program, {6}, 0, 6, {6}, "File not sent!\r\n"},
        {"no chip selected", program, {51}, 0, 51, {51}, "File not sent!\r\n"},
        {"start fails", program, {}, 17, 17, {17}, "File sent!\r\n"},
        // The start fails because the write did: told as its consequence (a warning of the
        // view), not reported as a failure of its own.
        {"write and start fail", program, {6}, 17, 6, {6}, "File not sent!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        view = ScriptedView{};
        // The failures are set after SetUp and before Started, since Started runs the load, the
        // write and the start in one go.
        script.writeFailures = c.writeFailures;
        script.executeFailure = c.executeFailure;
        const std::string file = files.File("p.hex");
        std::ofstream(file) << c.hexFile;
        Boards("test,pid=0x105");
        CCorvanev3Dlg& window = Started({"-tiko40", file});
        EXPECT_TRUE(window.Ended());
        EXPECT_EQ(LastFailureCode, c.exitCode);
        EXPECT_EQ(view.ReportCodes(), c.reports);
        for (const ScriptedView::Report& report : view.reports) {
            // Code 51 also comes from the write, but its report must not offer Continue. In an
            // unattended run it is a report, while a send from the window shows a message box.
            EXPECT_EQ(report.allowContinue, report.code == 6);  // only the write offers Continue
        }
        EXPECT_TRUE(LogText().ends_with(c.logEnd)) << LogText();
        if (c.logEnd.empty()) {
            EXPECT_EQ(LogText(), "");
            EXPECT_EQ(CallCount("WriteChip"), 0);
        }
    }
}

// The board is listed without a pid, so its kind cannot be told. Unlike a known but unexpected
// board, this ends the run at once with 38 instead of waiting.
TEST_F(UnattendedTest, UnknownBoardKindEndsTheRun)
{
    Boards("test");
    CCorvanev3Dlg& window = Started({"-tiko40", Program()});
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{38});
    EXPECT_FALSE(view.reports[0].allowContinue);
    EXPECT_EQ(LastFailureCode, 38);
}

TEST_F(UnattendedTest, BluetoothOnlyModesOpenOnlyTheirDialog)
{
    struct Case {
        std::vector<std::string> arguments;
        int resource;
    };
    // The third case adds a program file, and -BT still wins: no wait box and no write, although a
    // board is attached. The name need not exist, as the file is not written here.
    for (const Case& c :
         std::vector<Case>{{{"-BT"}, 207}, {{"-pvrename"}, 224}, {{"-BT", "blink.hex"}, 207}}) {
        TearDown();
        SetUp();
        view = ScriptedView{};
        Boards("test,pid=0x105");
        CCorvanev3Dlg& window = Started(c.arguments);
        EXPECT_FALSE(window.Ended());
        EXPECT_EQ(view.bluetoothDialogs, std::vector<int>{c.resource});
        EXPECT_EQ(window.BluetoothSettingsDialog() != nullptr, c.resource == 207);
        EXPECT_EQ(window.RenameDialog() != nullptr, c.resource == 224);
        EXPECT_EQ(view.waitBoxShown, 0);
        EXPECT_EQ(CallCount("WriteChip"), 0);
    }
}

TEST_F(UnattendedTest, RobotWithoutUsbBoardOpensTheSendDialog)
{
    Boards("");
    CCorvanev3Dlg& window = Started({"-pv", Program()});
    EXPECT_FALSE(window.Ended());
    EXPECT_EQ(view.waitBoxShown, 0);
    EXPECT_EQ(view.bluetoothDialogs, std::vector<int>{209});
    ASSERT_NE(window.SendDialog(), nullptr);
    // Closing the dialog ends the run and clears the window's pointer to it, so the dialog has to
    // be asked for again before each use.
    window.SendDialog()->OnExit();
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(window.SendDialog(), nullptr);
}

TEST_F(UnattendedTest, ReadJobSavesTheChip)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Window();
    const std::string out = files.File("read.hex");
    // The job is set between creating the window and OnInitDialog, because OnInitDialog already
    // carries it out.
    window.SetUnattendedJob(UnattendedJob::Read, out);
    window.OnInitDialog();
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(LastFailureCode, 0);
    EXPECT_NE(LogText().find("File received!\r\nSaving file...\r\nFile saved to...\r\n=> " + out),
              std::string::npos);

    NullProgressSink progress;
    // The saved file is loaded into a separate image, so the check goes through the file and not
    // through what the window holds in memory.
    UserProgram saved(progress);
    saved.requestedBlockSize = 256;
    saved.Load(out);
    for (const std::uint32_t address : {0x800u, 0x8FFu, 0x300000u, 0xF0003Fu}) {
        std::uint8_t byte = 0;
        saved.ReadBytes(address, &byte, 1);
        // The higher limit is tested first: 0xF0003F gives area 1, 0x300000 gives 2, and 0x800 and
        // 0x8FF fall through to 3. In the other order 0xF0003F would be taken for area 2.
        const int area = address >= 0xF00000 ? 1 : address >= 0x300000 ? 2 : 3;
        EXPECT_EQ(byte, DriverScript::ChipByte(area, address)) << std::hex << address;
    }
}

// The file name is checked before the board is waited for, so a wrong extension fails at once and
// not after the user has plugged in a board. The codes are those of a normal save: 15 for an
// unknown extension and 5 for none.
TEST_F(UnattendedTest, ReadJobChecksTheFileBeforeWaiting)
{
    for (const auto& [name, code] :
         std::vector<std::pair<std::string, int>>{{"read.txt", 15}, {"read", 5}}) {
        TearDown();
        SetUp();
        view = ScriptedView{};
        Boards("test,pid=0x105,attach=1000");
        CCorvanev3Dlg& window = Window();
        window.SetUnattendedJob(UnattendedJob::Read, files.File(name));
        window.OnInitDialog();
        EXPECT_TRUE(window.Ended()) << name;
        EXPECT_EQ(view.ReportCodes(), std::vector<int>{code}) << name;
        EXPECT_EQ(view.waitBoxShown, 0) << name;
        EXPECT_EQ(LastFailureCode, code) << name;
    }
}

// With -tiko40 the board is refused with 50 and nothing is erased. The same board without a switch
// is erased, since a job then takes the board it finds.
TEST_F(UnattendedTest, JobsHonourBoardSwitchesWhenGiven)
{
    Boards("test,pid=0x104");
    CCorvanev3Dlg& window = Window({"-tiko40"});
    window.SetUnattendedJob(UnattendedJob::Erase, "");
    window.OnInitDialog();
    EXPECT_FALSE(window.Ended());
    EXPECT_EQ(LastFailureCode, 50);
    EXPECT_EQ(CallCount("EraseChip"), 0);

    TearDown();
    SetUp();
    view = ScriptedView{};
    Boards("test,pid=0x104");
    CCorvanev3Dlg& any = Window();
    any.SetUnattendedJob(UnattendedJob::Erase, "");
    any.OnInitDialog();
    EXPECT_TRUE(any.Ended());
    EXPECT_EQ(LastFailureCode, 0);
    EXPECT_EQ(CallCount("EraseChip"), 1);
    // An erase job has no program file, so the log begins with the erase itself.
    EXPECT_EQ(LogText(), "Erasing device, please wait!\r\nErase complete!\r\n");
}

}  // namespace
