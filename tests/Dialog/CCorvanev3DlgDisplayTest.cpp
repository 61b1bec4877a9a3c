/*
 * Checks what the main window shows and allows for each board kind: pictures, description, chip
 * list, enabled controls and reported failures. Boards describes the simulated boards, Started
 * brings up the window with the given switches, and the tests then read the result back from a
 * ScriptedView or from the window itself. The boards have to be set before the window starts,
 * because the first display is built from them. A test that needs a second window repeats
 * TearDown, SetUp and a new Scriptedview before it.
 */
#include <cstdio>
#include <fstream>

#include "Dialog/ChipListTable.h"
#include "Dialog/DialogFixture.h"
#include "scripts/ParseCsvFile.h"

namespace {

// Holds the expected display of one kind. The rows of kKinds fill the members by position, so a
// member added or moved here shifts the meaning of every row. The flags tell whether the control
// of that purpose is enabled once the window has started without a program.
struct KindRow {
    int kind;
    // Each picture is a control id with the bitmap it must show. The test compares them as a
    // complete map, so any further visible picture is an error.
    int smallPicture, smallBitmap, largePicture, largeBitmap;
    const char* description;
    bool list, size, receive, erase, autodetect, bootloader;
    int blockSize;
    const char* table;  // null: the ARM list (kinds 7, 8)
    const char* chip;   // selected chip text; null when nothing is selected
};

// One-letter names let the flags in kKinds be read as columns of a table.
constexpr bool Y = true;
constexpr bool N = false;

// The per-kind display of the main window, as the user sees it.
const std::vector<KindRow> kKinds = {
    {1, 1018, 152, 1025, 161, "Quennel Pacer Cirrenta Buggy", N, N, Y, Y, N, N, 256,
     "8bConfigData.csv", "18F4455"},
    {2, 1020, 153, 1027, 160, "Quennel VOLC Device", N, N, Y, Y, N, N, 256, "8bConfigData.csv",
     "18F4455"},
    {3, 1021, 154, 1026, 162, "Hasplink PIC", N, N, Y, Y, N, N, 256, "8bConfigData.csv", "18F2550"},
    {4, 1022, 155, 1024, 159, "TIKO Device", N, N, Y, Y, N, N, 256, "8bConfigData.csv", "18F2455"},
    {5, 1022, 155, 1024, 159, "TIKO Device", N, N, Y, Y, N, N, 256, "8bConfigData.csv", "18F4455"},
    {6, 1031, 170, 1028, 181, "DS PIC Device", Y, Y, Y, Y, Y, N, 256, "16bConfigData.csv",
     "<select chip>"},
    {7, 1013, 145, 1023, 157, "Quennel HID Device", Y, N, N, N, N, N, 256, nullptr, nullptr},
    {8, 1015, 147, 1023, 157, "ARM USB Device", Y, Y, Y, Y, N, Y, 256, nullptr, nullptr},
    {9, 1034, 187, 1037, 188, "KX210 Legacy Device", Y, Y, Y, Y, Y, N, 256, "8bConfigData.csv",
     "<select chip>"},
    {10, 1034, 187, 1037, 188, "KX210 v9 Device", Y, Y, Y, Y, Y, Y, 256, "8bConfigData.csv",
     "<select chip>"},
    {11, 1039, 189, 1040, 190, "Quennel Prototype Board", N, N, N, Y, N, N, 256, "8bConfigData.csv",
     "18F24K50"},
    {12, 1039, 189, 1040, 190, "Quennel Project Board", N, N, N, Y, N, N, 256, "8bConfigData.csv",
     "18F24K50"},
    {13, 1036, 197, 1035, 196, "TIKO 16 Device", N, N, N, Y, N, N, 256, "16bConfigData.csv",
     "33EP256MU806"},
    {14, 1050, 202, 1051, 205, "Pacer Vettle", N, N, N, Y, N, N, 256, "16bConfigData.csv",
     "33EP256MU806"},
    {15, 1094, 226, 1093, 225, "VOLC P16 Device", N, N, N, Y, N, N, 256, "16bConfigData.csv",
     "33EP256MU806"},
    {16, 1041, 199, 1038, 198, "KX330 Device", N, Y, Y, Y, N, N, 512, "16bConfigData.csv",
     "33EP256MU806"},
    {17, 1034, 187, 1037, 188, "KX210v9 Bootloader Mode", N, N, N, N, N, N, 256,
     "16bConfigData.csv", "33EP256MU806"},
    // The PIC programmer boards start with a PIC18 their chip table holds.
    {18, 1096, 234, 1047, 228, "TB5201 Device", Y, Y, Y, Y, Y, Y, 256, "8bConfigData.csv",
     "18F4550"},
    {19, 1100, 239, 1045, 232, "TB5205 Device", Y, Y, Y, Y, Y, Y, 256, "8bConfigData.csv",
     "18F4550"},
    {20, 1098, 236, 1046, 230, "TB5203 Device", N, Y, Y, Y, N, N, 512, "16bConfigData.csv",
     "TB5203"},
    {21, 1101, 240, 1105, 233, "TB5206 Device", N, Y, Y, Y, N, N, 512, "16bConfigData.csv",
     "TB5206"},
    {22, 1097, 235, 1103, 229, "TB5202 Device", N, Y, Y, Y, N, N, 512, "16bConfigData.csv",
     "TB5202"},
    {23, 1099, 238, 1104, 231, "TB5204 Device", N, Y, Y, Y, N, N, 512, "16bConfigData.csv",
     "TB5204"},
    {24, 1106, 242, 1107, 241, "Tilecores", N, Y, Y, Y, N, N, 2048, "16bConfigData.csv",
     "TILECORE"},
};

// Builds a test board whose product id is 0x100 plus the kind, which is how the window tells the
// kinds apart here: kind 5 gives 0x105 and kind 20 gives 0x114. The longest text for kinds up to
// 24 has 14 characters, well within the buffer.
std::string BoardWithKind(int kind)
{
    char text[32];
    std::snprintf(text, sizeof text, "test,pid=0x%X", 0x100 + kind);
    return text;
}

using DisplayTest = DialogTest;

TEST_F(DisplayTest, EveryKindShowsItsRow)
{
    for (const KindRow& row : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        // The fixture is cycled by hand because the framework does so only between tests. Each
        // kind thus gets its own window, and replacing the view drops the pictures, texts and
        // reports that the previous kind left.
        TearDown();
        SetUp();
        view = ScriptedView{};
        Boards(BoardWithKind(row.kind));
        CCorvanev3Dlg& window = Started();

        EXPECT_EQ(window.DisplayedKind(), row.kind);
        EXPECT_EQ(view.VisiblePictures(),
                  (std::map<int, int>{{row.smallPicture, row.smallBitmap},
                                      {row.largePicture, row.largeBitmap}}));
        EXPECT_EQ(view.GetText(DlgControl::Description), row.description);
        EXPECT_EQ(view.IsEnabled(DlgControl::ChipList), row.list);
        EXPECT_EQ(view.IsEnabled(DlgControl::FileSize), row.size);
        EXPECT_EQ(view.IsEnabled(DlgControl::ReceiveFile), row.receive);
        EXPECT_EQ(view.IsEnabled(DlgControl::Erase), row.erase);
        EXPECT_EQ(view.IsEnabled(DlgControl::Autodetect), row.autodetect);
        EXPECT_EQ(view.IsEnabled(DlgControl::UpdateBootloader), row.bootloader);
        EXPECT_TRUE(view.IsEnabled(DlgControl::Execute));
        EXPECT_FALSE(view.IsEnabled(DlgControl::Send));  // no program loaded
        EXPECT_EQ(window.Program().requestedBlockSize, row.blockSize);
        // Kind 17 is the board already in its bootloader, so the same button offers to leave that
        // mode instead of starting a program.
        EXPECT_EQ(view.GetText(DlgControl::Execute),
                  row.kind == 17 ? "Leave Bootloader" : "Execute");
        // With a board found, the USB choice stays open for kind 14 alone, the one kind that these
        // tests also reach over Bluetooth.
        EXPECT_EQ(view.IsEnabled(DlgControl::RadioUsb), row.kind == 14);
        EXPECT_EQ(window.FirstDeviceKind(), row.kind);

        // Kinds 7 and 8 use a fixed chip list with nothing selected. There is no table to compare,
        // so the rest of the row is skipped.
        if (!row.table) {
            EXPECT_EQ(view.ChipList(), ChipListTable::ArmChips());
            EXPECT_EQ(view.SelectedChipIndex(), -1);
            continue;
        }
        // The expected names come from column 1 of the same table the window uses, so a chip added
        // to the table needs no change here. The window puts "<select chip>" in front of them, and
        // kinds 6, 9 and 10 start with that entry selected.
        std::vector<std::string> names;
        ParseCsvFile().ListColumn(row.table, names, 1);
        names.insert(names.begin(), "<select chip>");
        EXPECT_EQ(view.ChipList(), names);
        EXPECT_EQ(view.SelectedChipText(), row.chip);
        EXPECT_EQ(window.chipTableName(), row.table);
    }
}

TEST_F(DisplayTest, NoBoard)
{
    Boards("");
    CCorvanev3Dlg& window = Started();
    EXPECT_EQ(window.DisplayedKind(), 0);
    EXPECT_EQ(view.VisiblePictures(), (std::map<int, int>{{1012, 144}, {1029, 164}}));
    EXPECT_EQ(view.GetText(DlgControl::Description), "");
    // Without a board the user may still choose the interface, while all controls that act on a
    // board are off.
    EXPECT_TRUE(view.IsEnabled(DlgControl::RadioUsb));
    EXPECT_TRUE(view.IsEnabled(DlgControl::RadioBluetooth));
    EXPECT_TRUE(view.ChipList().empty());
    EXPECT_FALSE(view.IsEnabled(DlgControl::ChipList));
    for (const DlgControl control :
         {DlgControl::Send, DlgControl::Execute, DlgControl::Erase, DlgControl::Autodetect,
          DlgControl::UpdateBootloader, DlgControl::ReceiveFile}) {
        EXPECT_FALSE(view.IsEnabled(control)) << static_cast<int>(control);
    }
    EXPECT_EQ(window.Program().requestedBlockSize, 256);
}

TEST_F(DisplayTest, TikoModuleOffersOnlyItsOperations)
{
    // Product id 0x104 is kind 4, whose chip is preset and whose chip list is disabled.
    Boards("test,pid=0x104");
    CCorvanev3Dlg& window = Started();
    EXPECT_EQ(view.SelectedChipText(), "18F2455");
    EXPECT_FALSE(view.IsEnabled(DlgControl::ChipList));
    // Send needs a loaded program as well as a board, so a file with a single byte at 0x800 is
    // enough to enable it.
    const std::string file = files.File("p.hex");
    std::ofstream(file) << HexFile(0x800, {1});
    window.LoadFile(file);
    for (const auto& [control, enabled] :
         std::vector<std::pair<DlgControl, bool>>{{DlgControl::ReceiveFile, true},
                                                  {DlgControl::Erase, true},
                                                  {DlgControl::Execute, true},
                                                  {DlgControl::Send, true},
                                                  {DlgControl::Autodetect, false},
                                                  {DlgControl::UpdateBootloader, false}}) {
        EXPECT_EQ(view.IsEnabled(control), enabled) << static_cast<int>(control);
    }
    // Passing false turns off Send and OpenFile even though a board and a program are present.
    window.UpdateControls(false);
    EXPECT_FALSE(view.IsEnabled(DlgControl::Send));
    EXPECT_FALSE(view.IsEnabled(DlgControl::OpenFile));
}

TEST_F(DisplayTest, CommandLineChipWinsForTheKx330Family)
{
    // Kind 20 would start with its own chip, TB5203; the -chip value must replace it.
    Boards(BoardWithKind(20));
    Started({"-chip", "TB5206"});
    EXPECT_EQ(view.SelectedChipText(), "TB5206");
    // Where the table has no command-line column, the kind's own chip stays.
    TearDown();
    SetUp();
    view = ScriptedView{};
    // Kind 13 reads a table of the same name as kind 20 and yet keeps its own chip, so the outcome
    // depends on the kind and not just on the file.
    Boards(BoardWithKind(13));
    Started({"-chip", "TB5206"});
    EXPECT_EQ(view.SelectedChipText(), "33EP256MU806");
}

TEST_F(DisplayTest, ChipTableFromTheCommandLine)
{
    Boards(BoardWithKind(5));
    // Kind 5 would use 8bConfigData.csv; the name given with -csv takes its place.
    CCorvanev3Dlg& window = Started({"-csv", "CustomChipConfigData.csv"});
    EXPECT_EQ(window.chipTableName(), "CustomChipConfigData.csv");

    TearDown();
    SetUp();
    view = ScriptedView{};
    Boards(BoardWithKind(5));
    Started({"-csv", "chips.txt"});
    // A table whose name is no .csv fails (37), and the window stays in its no-device state.
    EXPECT_EQ(view.ReportCodes(), (std::vector<int>{37, 37}));
    // The board is attached, but the display never reaches its row. This text also differs from a
    // start without boards, which leaves the description empty.
    EXPECT_EQ(view.GetText(DlgControl::Description), "No Device Detected");
}

TEST_F(DisplayTest, ConfigurationToggle)
{
    Boards("");
    CCorvanev3Dlg& window = Started();
    EXPECT_TRUE(window.switches().writeConfig);
    EXPECT_EQ(view.GetText(DlgControl::ConfigText), "Write Config Enabled");
    // One click has to change the switch, the text and the button's bitmap together, and the
    // second click has to bring all three back: bitmap 180 goes with disabled, 179 with enabled.
    window.OnBnClickedBtnConfig();
    EXPECT_FALSE(window.switches().writeConfig);
    EXPECT_EQ(view.GetText(DlgControl::ConfigText), "Write Config Disabled");
    EXPECT_EQ(view.ButtonBitmap(DlgControl::ConfigToggle), 180);
    window.OnBnClickedBtnConfig();
    EXPECT_TRUE(window.switches().writeConfig);
    EXPECT_EQ(view.GetText(DlgControl::ConfigText), "Write Config Enabled");
    EXPECT_EQ(view.ButtonBitmap(DlgControl::ConfigToggle), 179);
}

TEST_F(DisplayTest, BluetoothWithoutPairedDevicesReturnsToUsb)
{
    Boards("");
    CCorvanev3Dlg& window = Started();
    // With nothing paired the choice cannot stand. Mode and radio button must both go back to 0,
    // or the window would show one interface and use another.
    window.OnBnClickedRadioBluetooth();
    EXPECT_EQ(LogText(), "No Bluetooth devices found.\r\n");
    EXPECT_EQ(window.InterfaceMode(), 0);
    EXPECT_EQ(view.InterfaceRadio(), 0);
}

// The paired robots are listed alphabetically, whatever their case, and the first is chosen; the
// display then shows the robot.
TEST_F(DisplayTest, BluetoothListsPairedRobotsAlphabetically)
{
    // The order of the boards and plain byte order would both put PV01500 first, since "P" sorts
    // before "a". Only a comparison that ignores case gives the expected list.
    Boards("pvbt,btname=PV01500;pvbt,btname=alpha,address=00:11:22:33:44:55");
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedRadioBluetooth();
    EXPECT_EQ(view.BluetoothList(), (std::vector<std::string>{"alpha", "PV01500"}));
    EXPECT_EQ(view.SelectedBluetoothDevice(), "alpha");
    EXPECT_TRUE(view.IsEnabled(DlgControl::BluetoothList));
    EXPECT_EQ(window.InterfaceMode(), 1);
    // Kind 14 is shown although no USB board is present; the selected Bluetooth device alone
    // decides the display.
    EXPECT_EQ(window.DisplayedKind(), 14);
    EXPECT_EQ(view.VisiblePictures(), (std::map<int, int>{{1050, 202}, {1051, 205}}));
    EXPECT_EQ(view.GetText(DlgControl::Description), "Pacer Vettle");
    EXPECT_EQ(view.SelectedChipText(), "33EP256MU806");
    EXPECT_TRUE(view.IsEnabled(DlgControl::RadioUsb));
    EXPECT_FALSE(view.IsEnabled(DlgControl::Send));
    const std::string file = files.File("p.hex");
    std::ofstream(file) << HexFile(0x800, {1});
    window.LoadFile(file);
    EXPECT_TRUE(view.IsEnabled(DlgControl::Send));

    // Going back empties and disables the Bluetooth list, and since nothing is attached over USB
    // the display returns to kind 0.
    window.OnBnClickedRadioUsb();
    EXPECT_EQ(window.InterfaceMode(), 0);
    EXPECT_TRUE(view.BluetoothList().empty());
    EXPECT_FALSE(view.IsEnabled(DlgControl::BluetoothList));
    EXPECT_EQ(window.DisplayedKind(), 0);
}

TEST_F(DisplayTest, DeviceChangeRebuildsTheDisplay)
{
    // attach=1000 holds the board back until the simulated clock has advanced 1000 ms, so the
    // window starts without one. The test then calls OnDeviceChange itself, which has to look for
    // boards again and rebuild the display.
    Boards("test,pid=0x105,attach=1000");
    CCorvanev3Dlg& window = Started();
    EXPECT_EQ(window.DisplayedKind(), 0);
    CurrentDeviceBus().Clock().SleepMs(1000);
    window.OnDeviceChange();
    EXPECT_EQ(window.DisplayedKind(), 5);
    EXPECT_EQ(view.GetText(DlgControl::Description), "TIKO Device");
}

TEST_F(DisplayTest, UnknownKindIsUnrecognised)
{
    Boards("test");  // product id 0x0FFF: no kind of ours
    CCorvanev3Dlg& window = Started();
    // The start reports the failure twice. The type name in the report carries the product id in
    // decimal: 0x0FFF is 4095.
    EXPECT_EQ(view.ReportCodes(), (std::vector<int>{38, 38}));
    EXPECT_EQ(view.reports[0].boardTypeName, "Board device(4095)");
    EXPECT_EQ(LastFailureCode, 38);
    // Called directly, the same step hands its failure to the caller, and FailureOf yields the
    // code.
    EXPECT_EQ(FailureOf([&] { window.PopulateDeviceStructure(); }), 38);
}

TEST_F(DisplayTest, FailureSnapshotDescribesTheFirstBoard)
{
    Boards("test,pid=0x105,description=Blue board");
    // Window leaves the call of OnInitDialog to the test, unlike Started.
    CCorvanev3Dlg& window = Window({"-chip", "18F4455"});
    window.OnInitDialog();
    try {
        // Only a code and a place are passed, so the board and chip details in the exception must
        // come from the window that is open at the time.
        CORVANE_FAIL(6, "Test::Raise");
    } catch (const CorvaneException& failure) {
        EXPECT_EQ(failure.boardTypeName, "TIKO 40P");
        EXPECT_EQ(failure.usbDescription, "Blue board");
        EXPECT_EQ(failure.commandLineChip, "18F4455");
        EXPECT_NE(failure.usbHardware.find("PID_0105"), std::string::npos);
    }
    // Once the window is gone, a new failure must carry empty details and not those of the board
    // it used to show.
    dialog_.reset();
    try {
        CORVANE_FAIL(6, "Test::Raise");
    } catch (const CorvaneException& failure) {
        EXPECT_EQ(failure.boardTypeName, "");
        EXPECT_EQ(failure.commandLineChip, "");
    }
}

}  // namespace
