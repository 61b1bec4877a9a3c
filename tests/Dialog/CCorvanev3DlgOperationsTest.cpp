/*
 * Runs the window's operations against a scripted board driver and a scripted view, and checks
 * what the user would see. A test names the attached boards, starts the window, may load a small
 * program, sets what the driver is to answer and then presses a button or calls the operation.
 * Results are read from the log, the view's recorded reports and messages, the driver's call list
 * and the global LastFailureCode. The boards are set before the window starts. Logs, reports and
 * calls pile up, so a test with several steps clears them or looks only at the end.
 */
#include <filesystem>
#include <fstream>

#include "Dialog/DialogFixture.h"
#include "ProgramFolder.h"

namespace {

// An interactive window showing one kind-5 board, with a program loaded.
class OperationsTest : public DialogTest {
protected:
    // The boards are listed before Started, so that the window finds them as it starts. When this
    // returns, the load has already written its log lines and set the progress range once, so a
    // test that goes on to another operation compares only part of the log or clears it first.
    CCorvanev3Dlg& WithProgram(const std::string& boards = "test,pid=0x105")
    {
        Boards(boards);
        CCorvanev3Dlg& window = Started();
        const std::string file = files.File("blink.hex");
        // The stream is a temporary that is destroyed at the end of this statement. That closes
        // the file, so LoadFile below reads complete content.
        std::ofstream(file) << HexFile(0x0800, {0x12, 0x34, 0x56, 0x78});
        window.LoadFile(file);
        return window;
    }
};

TEST_F(OperationsTest, LoadFileLogsAndSetsTheImage)
{
    CCorvanev3Dlg& window = WithProgram();
    // The log shows the bare file name, while the FileName control checked below holds the full
    // path, which Reload reads again later.
    EXPECT_EQ(LogText(), "Loading file...\r\nFile loaded from...\r\n=> blink.hex\r\n");
    EXPECT_TRUE(window.FileLoaded());
    EXPECT_EQ(view.GetText(DlgControl::FileName), files.File("blink.hex"));
    EXPECT_TRUE(view.IsEnabled(DlgControl::Send));
    EXPECT_TRUE(view.VisiblePictures().contains(1033));
    EXPECT_FALSE(view.waitCursor);
}

TEST_F(OperationsTest, ImageAndDriverReportOnTheWindowsOneProgressBar)
{
    CCorvanev3Dlg& window = WithProgram();
    EXPECT_EQ(view.progress.step, 1);  // set when the window starts
    // Loading the file: the reader's range is the file's size.
    ASSERT_EQ(view.progress.rangeCalls, 1);
    // The range is the size of the hex text on disk, not the four program bytes it describes.
    EXPECT_EQ(view.progress.rangeHigh,
              static_cast<int>(std::filesystem::file_size(files.File("blink.hex"))));

    window.OnBnClickedBtnSend();
    // The driver's range and step reach the same bar; the send then sets it back to 0.
    EXPECT_EQ(view.progress.rangeCalls, 2);
    // The call count of 2 covers one range from the load and one from the send. This range
    // replaces the file size, so the bar no longer shows anything of the load.
    EXPECT_EQ(view.progress.rangeHigh, 4);
    EXPECT_EQ(view.progress.steps, 1);
    EXPECT_EQ(view.progress.positions.back(), 0);
}

TEST_F(OperationsTest, LoadFileWithoutNameAndWithDamagedFile)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    // An empty name is no failure with a code: the load logs two lines and leaves the window
    // without a file.
    window.LoadFile("");
    EXPECT_EQ(LogText(), "No filename detected\r\n. Loading aborted.\r\n");
    EXPECT_FALSE(window.FileLoaded());

    // Reload reports a damaged file the way the other operations do.
    const std::string bad = files.File("bad.hex");
    // The first record has a wrong checksum: 04 + 01 + 02 + 03 + 04 is 0E, whose two's complement
    // is F2, but the record ends in FF. The end record after it is correct, so the checksum alone
    // makes the file damaged.
    std::ofstream(bad) << ":0400000001020304FF\n:00000001FF\n";
    // Reload takes its path from this control, so setting the text is enough to point it at
    // another file.
    view.SetText(DlgControl::FileName, bad);
    window.OnBnClickedBtnReload();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{13});
    EXPECT_FALSE(window.FileLoaded());
    // A failed load must leave neither a loaded mark nor a half-read image behind, and the wait
    // cursor has to be switched off on this path too.
    EXPECT_TRUE(window.Program().IsEmpty());
    EXPECT_FALSE(view.waitCursor);
}

TEST_F(OperationsTest, SendWritesTheImageAndResetsTheFailureCode)
{
    CCorvanev3Dlg& window = WithProgram();
    // Starts from a code other than 0, so that the 0 expected below shows that the send itself
    // cleared it.
    LastFailureCode = 17;
    window.OnBnClickedBtnSend();
    // Cuts off the lines of the earlier load. If the text is missing, find gives npos and substr
    // throws, which also fails the test.
    EXPECT_EQ(LogText().substr(LogText().find("File sending")),
              "File sending...\r\nFile sent!\r\n");
    EXPECT_EQ(LastFailureCode, 0);
    const std::map<std::uint32_t, std::uint8_t> expected = {
        {0x800, 0x12}, {0x801, 0x34}, {0x802, 0x56}, {0x803, 0x78}};
    std::map<std::uint32_t, std::uint8_t> data;
    for (const auto& [address, byte] : script.written) {
        // The image fills the rest of a block with 0xFF, and those bytes are written too. Leaving
        // them out keeps just the program, which works because none of its four bytes is 0xFF.
        if (byte != 0xFF) {
            data[address] = byte;
        }
    }
    EXPECT_EQ(data, expected);
    ASSERT_FALSE(view.progress.positions.empty());
    EXPECT_EQ(view.progress.positions.back(), 0);
    EXPECT_EQ(CallCount("CheckChipID"), 1);  // the scheduler asks for the chip id first
}

// With nothing loaded the send stops before the driver is asked to write. It leaves code 2 for the
// caller but tells the user only through the log.
TEST_F(OperationsTest, SendWithEmptyImage)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnSend();
    EXPECT_EQ(LogText(), "File sending...\r\nNo program loaded.\r\n");
    EXPECT_EQ(LastFailureCode, 2);
    EXPECT_EQ(CallCount("WriteChip"), 0);
}

TEST_F(OperationsTest, SendListsWarnings)
{
    CCorvanev3Dlg& window = WithProgram();
    // Each warning is a code and a text. The log numbers the texts from 1 in the given order and
    // shows no codes, and a send that ends with warnings still counts as a success with code 0.
    script.warnings = {{20, "EEPROM verify failed [f00000]-[f00010]"},
                       {20, "Flash memory not verified - may be due to code protect"},
                       {42, "Board Voltage too high"}};
    window.SendFile();
    EXPECT_NE(LogText().find("File sending...\r\n"
                             "File sent with 3 warnings:\r\n"
                             "  1: EEPROM verify failed [f00000]-[f00010]\r\n"
                             "  2: Flash memory not verified - may be due to code protect\r\n"
                             "  3: Board Voltage too high\r\n"),
              std::string::npos);
    EXPECT_EQ(LastFailureCode, 0);
}

TEST_F(OperationsTest, SendFailureContinueRetriesCancelStops)
{
    CCorvanev3Dlg& window = WithProgram();
    // Each write takes the next failure from the front, and each report takes the next answer.
    // Here 6 and 54 are answered with Continue and lead to another write, then the second 6 is
    // answered with Cancel. That makes three writes and three reports, and the code of the last
    // failure stays.
    script.writeFailures = {6, 54, 6};
    view.continueAnswers = {true, true, false};
    window.SendFile();
    EXPECT_EQ(CallCount("WriteChip"), 3);
    ASSERT_EQ(view.reports.size(), 3u);
    EXPECT_TRUE(view.reports[0].allowContinue);
    EXPECT_EQ(view.reports[0].usbDescription, "Corvane test board");
    EXPECT_EQ(view.reports[0].boardTypeName, "TIKO 40P");
    EXPECT_TRUE(LogText().ends_with("File not sent!\r\n"));
    EXPECT_EQ(LastFailureCode, 6);

    // With one failure queued, the first write fails and the retry finds the queue empty and
    // succeeds. The retry adds no second "File sending..." line, and its success clears the code
    // left by the failed write.
    script.writeFailures = {54};
    view.continueAnswers = {true};
    window.SendFile();
    EXPECT_TRUE(LogText().ends_with("File sending...\r\nFile sent!\r\n"));
    EXPECT_EQ(LastFailureCode, 0);
}

// Failure 51 is something the user can put right, so it is told in a message box and the log
// instead of a failure report. The code is still kept.
TEST_F(OperationsTest, SendWithoutChipAsksForOne)
{
    CCorvanev3Dlg& window = WithProgram();
    script.writeFailures = {51};
    window.SendFile();
    EXPECT_TRUE(view.reports.empty());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "A target chip must be selected");
    EXPECT_TRUE(LogText().ends_with("Please select a chip.\r\nFile not sent!\r\n"));
    EXPECT_EQ(LastFailureCode, 51);
}

TEST_F(OperationsTest, BlockSizeFollowsTheChipListIndex)
{
    CCorvanev3Dlg& window = WithProgram("test,pid=0x108");  // ARM bootloader: the fixed list
    // The size depends on the position in the list and not on a chip name. Indexes 2, 5 and 7 give
    // 128, while 1 and 8 on either side give 256, so the pairs pin both edges of the range. Index
    // -1 gets 256 as well.
    const std::vector<std::pair<int, int>> cases = {{-1, 256}, {0, 256}, {1, 256}, {2, 128},
                                                    {5, 128},  {7, 128}, {8, 256}, {10, 256}};
    for (const auto& [index, blockSize] : cases) {
        view.SelectChip(index);
        window.OnBnClickedBtnSend();
        EXPECT_EQ(script.blockSizeAtWrite, blockSize) << "index " << index;
        // Drops the calls made by the send, so that the first entry checked below is the erase.
        // Send and erase must agree on the block size for the same index.
        script.calls.clear();
        window.OnBnClickedBtnErase();
        EXPECT_EQ(script.calls.at(0), "EraseChip " + std::to_string(blockSize)) << index;
    }
}

// Receiving with no board attached is only logged and leaves code 0. Erasing in the same state is
// reported as failure 1, as EraseWithoutBoardFailsWithNoDevice shows.
TEST_F(OperationsTest, ReceiveWithoutBoard)
{
    Boards("");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnReceiveFile();
    EXPECT_EQ(LogText(), "Please connect a device and try again.\r\n");
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(LastFailureCode, 0);
}

TEST_F(OperationsTest, ReceiveReadsProgramConfigurationAndEepromInOrder)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnReceiveFile();
    // The numbers are area, start address, length and chip. In hexadecimal the starts are 0x800,
    // 0x300000 and 0xF00000, so with lengths 256, 14 and 64 the reads end at 0x8FF, 0x30000D and
    // 0xF0003F. The bytes checked further down include the first and last of the first two areas.
    const std::vector<std::string> reads = {"ReadChip 3 2048 256 18F4455",
                                            "ReadChip 2 3145728 14 18F4455",
                                            "ReadChip 1 15728640 64 18F4455"};
    std::vector<std::string> seen;
    // Other driver calls, such as asking for the chip id, go into the same list, so only the reads
    // are picked out before the order is compared.
    for (const std::string& call : script.calls) {
        if (call.starts_with("ReadChip")) {
            seen.push_back(call);
        }
    }
    EXPECT_EQ(seen, reads);
    EXPECT_EQ(LogText(), "Attempting to extract program from chip.\r\nFile received!\r\n");
    EXPECT_TRUE(window.FileLoaded());
    for (const auto& [area, address] : std::vector<std::pair<int, std::uint32_t>>{
             {3, 0x800}, {3, 0x8FF}, {2, 0x300000}, {2, 0x30000D}, {1, 0xF00000}}) {
        std::uint8_t byte = 0;
        window.Program().ReadBytes(address, &byte, 1);
        EXPECT_EQ(byte, DriverScript::ChipByte(area, address)) << std::hex << address;
    }
    std::uint8_t after = 0;
    // 0x900 is the first address after the 256 program bytes. It reads as 0xFF because nothing was
    // received there.
    window.Program().ReadBytes(0x900, &after, 1);
    EXPECT_EQ(after, 0xFF);
}

// The id read from the chip decides which chip data is loaded and which name the reads use. The
// user's own selection must come out unchanged, or a receive would silently alter what later
// operations work with.
TEST_F(OperationsTest, ReceiveUsesTheDetectedChipOnlyForTheRead)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    script.chipId = 4704;  // 18F2455, while 18F4455 is selected
    window.OnBnClickedBtnReceiveFile();
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(),
                        "LoadChipData 8bConfigData.csv 18F2455"),
              script.calls.end());
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "ReadChip 3 2048 256 18F2455"),
              script.calls.end());
    EXPECT_EQ(window.selectedChipName(), "18F4455");
}

// A chip id of 0 stops the receive before the first read. The report offers no Continue, unlike
// the one for a failed write with the same code 6.
TEST_F(OperationsTest, ReceiveFromChipWithoutIdFails)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    script.chipId = 0;
    window.OnBnClickedBtnReceiveFile();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{6});
    EXPECT_FALSE(view.reports[0].allowContinue);
    EXPECT_EQ(LastFailureCode, 6);
    EXPECT_EQ(CallCount("ReadChip"), 0);
    // The general handling rebuilt the display.
    EXPECT_EQ(window.DisplayedKind(), 5);
    EXPECT_EQ(view.GetText(DlgControl::Description), "TIKO Device");
}

TEST_F(OperationsTest, ReceiveSizesOfTheArmHidBoard)
{
    Boards("test,pid=0x107");
    CCorvanev3Dlg& window = Started();
    struct Case {
        // When this is false the box is disabled and its text is ignored: "4096" would be an
        // acceptable length, yet it fails with 3 as an empty box does.
        bool sizeEnabled;
        std::string size;
        int failure;  // 0: read that many bytes
    };
    // Beyond 2^31-1 the number is refused, not wrapped to a small length.
    const std::vector<Case> cases = {{false, "4096", 3},      {true, "", 3},
                                     {true, "0", 3},          {true, "-5", 3},
                                     {true, "102400", 0},     {true, "102401", 4},
                                     {true, "512", 0},        {true, "2147483648", 3},
                                     {true, "4294967808", 3}, {true, "99999999999999999999999", 3}};
    // The largest length taken is 102400, and one more gives failure 4 instead of 3. The value
    // 4294967808 is 2^32 + 512, so cut to 32 bits it would pass as 512, and 2147483648 would turn
    // negative. Both must fail as numbers.
    for (const Case& c : cases) {
        view.reports.clear();
        script.calls.clear();
        // Puts the focus elsewhere first, so that finding it on the File Size box afterwards shows
        // that the failed receive moved it there.
        view.SetFocus(DlgControl::Send);
        view.SetEnabled(DlgControl::FileSize, c.sizeEnabled);
        view.SetText(DlgControl::FileSize, c.size);
        window.OnBnClickedBtnReceiveFile();
        if (c.failure) {
            EXPECT_EQ(view.ReportCodes(), std::vector<int>{c.failure}) << c.size;
            EXPECT_EQ(CallCount("ReadChip"), 0) << c.size;
            if (c.failure == 3) {
                EXPECT_EQ(view.Focus(), DlgControl::FileSize) << c.size;
            }
        } else {
            EXPECT_TRUE(view.reports.empty()) << c.size;
            // The call ends in a blank because the chip name is empty on this board. The read
            // starts at address 0, not at 0x800 as on the board with a chip.
            EXPECT_EQ(script.calls.at(0), "ReadChip 3 0 " + c.size + " ") << c.size;
            EXPECT_EQ(CallCount("CheckChipID"), 0);
        }
    }
}

// The ARM pipe board tells no chip: the File Size box gives the length, no chip id is asked.
TEST_F(OperationsTest, ReceiveFromTheArmPipeBoardTakesTheFileSize)
{
    Boards("test,pid=0x108");
    CCorvanev3Dlg& window = Started();
    EXPECT_TRUE(view.IsEnabled(DlgControl::FileSize));
    // The size has not been entered yet, so the first try fails with 3 before anything is read.
    window.OnBnClickedBtnReceiveFile();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{3});
    EXPECT_EQ(CallCount("ReadChip"), 0);

    view.reports.clear();
    view.SetEnabled(DlgControl::FileSize, true);
    view.SetText(DlgControl::FileSize, "1024");
    window.OnBnClickedBtnReceiveFile();
    EXPECT_TRUE(view.reports.empty());
    EXPECT_EQ(CallCount("CheckChipID"), 0);
    EXPECT_EQ(CallCount("ReadChip 3 0 1024"), 1);
}

TEST_F(OperationsTest, ReceiveProgressRangeOfProgrammerBoards)
{
    Boards("test,pid=0x109");
    CCorvanev3Dlg& window = Started();
    script.programSize = 0x8000;
    script.eepromSize = 256;
    window.OnBnClickedBtnReceiveFile();
    // The steps are 256 / 32 = 8 for the EEPROM, 14 for the configuration and 32768 / 64 = 512 for
    // the program, 534 in all.
    EXPECT_EQ(view.progress.rangeHigh, 256 / 32 + 14 + 0x8000 / 64);

    // A dsPIC target (family 33) on a KX210 v9.
    TearDown();
    SetUp();
    view = ScriptedView{};
    script.programSize = 0x8000;
    script.eepromSize = 256;
    script.chipId = 6241;
    script.family = 33;
    Boards("test,pid=0x10A");
    Started({"-csv", "16bConfigData.csv"}).OnBnClickedBtnReceiveFile();
    EXPECT_TRUE(view.reports.empty());
    // The divisors are the other way round here: 32768 / 32 = 1024 for the program, 256 / 64 = 4
    // for the EEPROM and again 14, which makes 1042.
    EXPECT_EQ(view.progress.rangeHigh, 0x8000 / 32 + 256 / 64 + 14);
}

TEST_F(OperationsTest, EraseAndItsFailures)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnErase();
    EXPECT_EQ(LogText(), "Erasing device, please wait!\r\nErase complete!\r\n");
    // A successful erase ends by starting the board's program, so Execute has to be the last call
    // the driver sees.
    EXPECT_EQ(script.calls.back(), "Execute 0");

    window.OnBnClickedBtnClearWindow();
    // Failures 28 and 51 each have their own wording, put both in the log and in a message box.
    // Any report for them would show up in the check that reports are empty below.
    script.eraseFailure = 28;
    window.OnBnClickedBtnErase();
    EXPECT_EQ(LogText(),
              "Erasing device, please wait!\r\nUnable to communicate with target: 18F4455\r\n");
    EXPECT_EQ(view.messages.back().text, "Unable to communicate with target: 18F4455");

    window.OnBnClickedBtnClearWindow();
    script.eraseFailure = 51;
    window.OnBnClickedBtnErase();
    EXPECT_EQ(LogText(), "Erasing device, please wait!\r\nPlease select a chip.\r\n");
    EXPECT_EQ(view.messages.back().text, "A target chip must be selected");
    EXPECT_TRUE(view.reports.empty());

    // Code 17 has no wording of its own in an erase and goes through the general failure report,
    // which also stores the code.
    script.eraseFailure = 17;
    window.OnBnClickedBtnErase();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{17});
    EXPECT_EQ(LastFailureCode, 17);
}

// The Execute that ends an erase has its own failure handling: its report is shown and the
// erase still ends with its line.
TEST_F(OperationsTest, EraseWhoseExecuteFailsStillCompletes)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    script.executeFailure = 6;
    window.OnBnClickedBtnErase();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{6});
    // The code of the failed start remains although the erase completes, so a caller can still
    // tell that something went wrong.
    EXPECT_EQ(LastFailureCode, 6);
    EXPECT_NE(LogText().find("Erase complete!\r\n"), std::string::npos) << LogText();
    EXPECT_EQ(CallCount("EraseChip"), 1);
}

TEST_F(OperationsTest, EraseWithoutBoardFailsWithNoDevice)
{
    Boards("");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnErase();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{1});
    // The report is built even though no board is there to name, and its board type is then empty.
    EXPECT_EQ(view.reports[0].boardTypeName, "");
}

TEST_F(OperationsTest, ExecuteStartsTheProgram)
{
    Boards("test,pid=0x107");
    CCorvanev3Dlg& window = Started();
    EXPECT_TRUE(view.VisiblePictures().contains(1013));
    window.OnBnClickedBtnExecute();
    EXPECT_EQ(script.calls.back(), "Execute 0");
    // Picture 1012 takes the place of 1013 once the program runs. Both are checked, since showing
    // one without hiding the other would leave two states on view.
    EXPECT_TRUE(view.VisiblePictures().contains(1012));
    EXPECT_FALSE(view.VisiblePictures().contains(1013));

    script.executeFailure = 17;
    window.OnBnClickedBtnExecute();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{17});
}

TEST_F(OperationsTest, AutodetectSelectsTheChipFound)
{
    Boards("test,pid=0x109");
    CCorvanev3Dlg& window = Started();
    script.chipId = 4672;
    window.OnBnClickedBtnAutodetect();
    EXPECT_EQ(LogText(), "Attempting to detect chip...\r\nChip = 18F2550 (4672)\r\n");
    // The found chip becomes the selection both in the window and in the visible list, which have
    // to stay in step.
    EXPECT_EQ(window.selectedChipName(), "18F2550");
    EXPECT_EQ(view.SelectedChipText(), "18F2550");

    // An id no chip has: failure 28 only logs.
    window.OnBnClickedBtnClearWindow();
    // The message names 18F2550, the chip selected by the first detection, so a failed detection
    // leaves the selection as it was.
    script.chipId = 12345;
    window.OnBnClickedBtnAutodetect();
    EXPECT_EQ(LogText(),
              "Attempting to detect chip...\r\nUnable to communicate with target: 18F2550\r\n");
    EXPECT_TRUE(view.reports.empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(OperationsTest, SaveFileChecksAndWrites)
{
    CCorvanev3Dlg& window = WithProgram();
    struct Case {
        std::string name;
        std::string extension;
        int failure;
    };
    for (const Case& c : std::vector<Case>{{"out.xyz", "xyz", 15}, {"out", "", 5}}) {
        // Called directly, SaveFile passes its failure to the caller, and nothing is reported. The
        // single report expected further down, after the button was used, depends on that. An
        // unknown extension gives 15 and a missing one 5, and neither leaves a file behind.
        EXPECT_EQ(FailureOf([&] { window.SaveFile(files.File(c.name), c.extension); }), c.failure)
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(files.File(c.name)));
    }
    window.OnBnClickedBtnClearWindow();
    view.saveFileAnswer = files.File("out.bin");
    window.OnBnClickedBtnSaveFile();
    // A binary records no address: the log says where this one starts.
    EXPECT_EQ(LogText(), "Saving file...\r\nFile saved to...\r\n=> " + files.File("out.bin") +
                             "\r\nThe binary file starts at address 0x00000800.\r\n");
    // Binary mode keeps the bytes as they are. In text mode some platforms would translate line
    // ends and the size check could fail.
    std::ifstream saved(files.File("out.bin"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
    ASSERT_EQ(bytes.size(), 256u);  // the whole 256-byte block, 0xFF after the program
    EXPECT_EQ(bytes.substr(0, 5), "\x12\x34\x56\x78\xFF");

    window.OnBnClickedBtnClearFile();
    EXPECT_TRUE(LogText().ends_with("File cleared.\r\n"));
    // After clearing there is nothing to save, and the button turns failure 2 into a report.
    window.OnBnClickedBtnSaveFile();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{2});
    // An empty answer stands for a file dialog that was cancelled. This is checked with no image
    // loaded, so the cancel ends the save before the empty image could be reported again.
    view.saveFileAnswer.reset();
    window.OnBnClickedBtnSaveFile();
    EXPECT_TRUE(LogText().ends_with("User cancelled.\r\n"));
}

TEST_F(OperationsTest, OpenFileLoadsTheChosenFile)
{
    Boards("test,pid=0x105");
    CCorvanev3Dlg& window = Started();
    const std::string file = files.File("a.hex");
    std::ofstream(file) << HexFile(0, {1, 2});
    view.openFileAnswer = file;
    window.OnBnClickedBtnOpenFile();
    EXPECT_TRUE(window.FileLoaded());
    // Opening lets the window handle its messages once, with a wait of 100, and enables Reload now
    // that there is a path to read again.
    EXPECT_EQ(view.pumpWaits, std::vector<int>{100});
    EXPECT_TRUE(view.IsEnabled(DlgControl::Reload));
}

// Update Bootloader takes Bootloader.bin from the program folder.
class BootloaderTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // ProgramFolder is global to the program, so the old value is kept and put back in
        // TearDown. Otherwise later tests would look for files in this test's folder.
        saved_ = ProgramFolder;
        ProgramFolder = files.Path().string() + "/";
    }
    void TearDown() override
    {
        ProgramFolder = saved_;
        DialogTest::TearDown();
    }

private:
    std::string saved_;
};

// The folder holds no Bootloader.bin here. The update fails with 7 before the driver writes
// anything.
TEST_F(BootloaderTest, MissingFirmwareFile)
{
    Boards("test,pid=0x108");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnBootloader();
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{7});
    EXPECT_EQ(CallCount("WriteChip"), 0);
}

TEST_F(BootloaderTest, WritesTheFirmwareAndLeavesProgrammingMode)
{
    // 300 bytes are more than one block of 256, so the firmware does not fit in a single block.
    // They share one value that differs from the 0xFF filling and can be counted below.
    std::ofstream(files.File("Bootloader.bin"), std::ios::binary) << std::string(300, '\x5A');
    Boards("test,pid=0x108");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnBootloader();
    EXPECT_EQ(LogText(), "Loading BootFile...\r\nFirmware Updated, please reset the device.\r\n");
    int firmwareBytes = 0;
    for (const auto& [address, byte] : script.written) {
        // The conditional operator binds last, so a byte counts as 1 only if it has the firmware's
        // value and lies below address 300. A total of 300 means the firmware starts at address 0
        // without gaps.
        firmwareBytes += byte == 0x5A && address < 300 ? 1 : 0;
    }
    EXPECT_EQ(firmwareBytes, 300);
    EXPECT_EQ(script.calls.back(), "Execute 0");
    EXPECT_TRUE(window.Program().IsEmpty());  // the window's own image is untouched

    // Leaving programming mode is a step of its own after the write. Its failure gets its own log
    // line as well as a report.
    script.executeFailure = 6;
    window.OnBnClickedBtnBootloader();
    EXPECT_TRUE(LogText().ends_with("Close programming mode failed\r\n"));
    EXPECT_EQ(view.ReportCodes(), std::vector<int>{6});
}

// On this board the same button only shows the firmware version. No Bootloader.bin is created
// here, and its absence causes no failure.
TEST_F(BootloaderTest, Kx210v9ShowsItsVersion)
{
    Boards("test,pid=0x10A");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnBootloader();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "KX210 v9 firmware 1.2");
    EXPECT_EQ(CallCount("WriteChip"), 0);
}

}  // namespace
