#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "ApplicationProfile.h"
#include "Bluetooth/BTVettle.h"
#include "CCustomCommandLineInfo.h"
#include "Dialog/BTProgramDlgBox.h"
#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/PVRenameDlgBox.h"
#include "Dialog/ScriptedView.h"
#include "Dialog/VettleDlgBox.h"
#include "NullProgressSink.h"
#include "RecordText.h"
#include "TestFiles.h"
#include "USB/framework/CorvaneException.h"
#include "USB/protocol/Crc16Xmodem.h"
#include "USB/protocol/HexRecord.h"
#include "sim/SimulatedBoardRegistry.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"
#include "sim/boards/SimulatedBluetoothRobot.h"

namespace {

// The program window on simulated boards, with a profile file of its own.
class BluetoothTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LastFailureCode = 0;
        previousProfile_ =
            InstallProfile(std::make_shared<ApplicationProfile>(files.File("Corvane.conf"), Defaults()));
    }
    void TearDown() override
    {
        clockThread_.reset();
        window_.reset();
        InstallProfile(previousProfile_);
        if (bus_) {
            InstallDeviceBus(previousBus_);
        }
    }

    std::string Defaults()
    {
        const std::string path = files.File("DefaultProfile.ini");
        std::ofstream(path) << "[Bluetooth]\nKey=1234\n";
        return path;
    }

    void Boards(const std::string& boards)
    {
        bus_ = SimulatedBoardRegistry::BuildBus(boards, {});
        previousBus_ = InstallDeviceBus(bus_);
    }
    template <class Board>
    Board& Sim(std::size_t index = 0)
    {
        return dynamic_cast<Board&>(*bus_->Boards()[index]);
    }

    CCorvanev3Dlg& Started(const std::vector<std::string>& arguments)
    {
        CCustomCommandLineInfo parser;
        for (const std::string& argument : arguments) {
            parser.ParseArgument(argument);
        }
        window_ = std::make_unique<CCorvanev3Dlg>(parser.Switches(), arguments, view, nullptr);
        window_->OnInitDialog();
        return *window_;
    }
    ScriptedBluetoothDialog& DialogView()
    {
        return dynamic_cast<ScriptedBluetoothDialog&>(*window_->BluetoothView());
    }

    // Handles the send dialog's messages, as a front end does, until `done` holds.
    void Pump(VettleDlgBox& send, const std::function<bool()>& done)
    {
        DeviceClock& clock = CurrentDeviceBus().Clock();
        for (int i = 0; i < 10000 && send.Exists() && !done(); ++i) {
            clock.WaitUntil(clock.NowMs() + 200, [&send] { return !send.Messages().Empty(); });
            send.ProcessLinkMessages();
        }
    }

    // The send dialog of a run that sends `hex`, with the first paired robot chosen; null when
    // the run shows none.
    VettleDlgBox* SendDialogWithRobot(const std::string& hex)
    {
        const std::string program = files.File("robot.hex");
        std::ofstream(program) << hex;
        VettleDlgBox* send = Started({"-pv", program}).SendDialog();
        EXPECT_NE(send, nullptr);
        if (send) {
            Pump(*send, [send] { return !send->Searching(); });
            send->OnSelectionChange(0);
        }
        return send;
    }
    // This thread takes part in the bus clock until the test ends: time moves on only while it
    // waits too.
    DeviceClock& JoinClock()
    {
        DeviceClock& clock = CurrentDeviceBus().Clock();
        clock.AddThread();
        clockThread_.emplace(clock);
        return clock;
    }

    // Presses Cancel during a send: the send ends within 200 ms of bus time, its link closed,
    // and the dialog is ready for the next one. Returns the time of the cancel.
    std::int64_t CancelEndsTheSend(VettleDlgBox& send, DeviceClock& clock)
    {
        const std::int64_t cancelled = clock.NowMs();
        send.OnCancel();
        Pump(send, [&send] { return !send.Busy(); });
        EXPECT_LT(clock.NowMs() - cancelled, 200);
        EXPECT_FALSE(send.Link()->IsOpen());
        ScriptedBluetoothDialog& dialog = DialogView();
        EXPECT_TRUE(dialog.WindowEnabled());
        EXPECT_TRUE(dialog.IsEnabled(VettleDlgBox::kSend));
        EXPECT_FALSE(dialog.IsVisible(VettleDlgBox::kCancel));
        EXPECT_EQ(LastFailureCode, 0);
        return cancelled;
    }

    // Sends `hex` with the send dialog to the first paired robot; returns the dialog's log.
    std::string SendOverBluetooth(const std::string& hex)
    {
        VettleDlgBox* send = SendDialogWithRobot(hex);
        if (!send) {
            return {};
        }
        send->OnSend();
        Pump(*send, [send] { return !send->Busy(); });
        EXPECT_FALSE(send->Busy());
        EXPECT_FALSE(send->Link()->IsOpen());
        return DialogView().log;
    }

    static std::string TwoBlocks()
    {
        std::vector<std::uint8_t> first(16), second(16);
        for (int i = 0; i < 16; ++i) {
            first[i] = static_cast<std::uint8_t>(i);
            second[i] = static_cast<std::uint8_t>(0x10 + i);  // 0x10 and 0x14 are escaped
        }
        return HexRecord(0, 0x0000, first) + "\n" + HexRecord(0, 0x0100, second) + "\n" +
               HexRecord(1, 0) + "\n";
    }

    ScriptedView view;
    TempDir files;
    std::unique_ptr<CCorvanev3Dlg> window_;
    std::shared_ptr<SimulatedBus> bus_;

private:
    std::optional<ClockThread> clockThread_;
    std::shared_ptr<DeviceBus> previousBus_;
    std::shared_ptr<ApplicationProfile> previousProfile_;
};

constexpr const char* kSearch = "Searching for BT devices...\r\nFound PV01500\r\nAdded PV01500\r\n";

TEST_F(BluetoothTest, SendLogsTheWholeSequenceAndTheRobotHoldsTheProgram)
{
    Boards("pvbt");
    EXPECT_EQ(SendOverBluetooth(TwoBlocks()),
              std::string(kSearch) +
                  "Loading file.\r\nConnecting...\r\nConnection established.\r\nErasing...\r\n"
                  "Device erased!\r\nSending file...\r\nFile sent! Verifying...\r\n"
                  "Validation passed!\r\nLaunching app.\r\nDisconnecting.\r\nDisconnected.\r\n"
                  "App launched!\r\n");
    EXPECT_EQ(LastFailureCode, 0);
    auto& robot = Sim<SimulatedBluetoothRobot>();
    EXPECT_TRUE(robot.Refusals().empty()) << robot.Refusals().front();
    EXPECT_EQ(robot.Started(), 1);
    const auto& flash = robot.Flash().Bytes();
    // Every fourth byte goes as 0; the image itself is not changed.
    EXPECT_EQ(flash[0x102], 0x12);
    EXPECT_EQ(flash[0x103], 0x00);
    EXPECT_EQ(flash[0x10E], 0x1E);
    EXPECT_EQ(flash[0x110], 0xFF);
    EXPECT_EQ(window_->SendDialog()->Program().Blocks()[1]->data()[3], 0x13);
    EXPECT_EQ(DialogView().progress.steps, 2);
}

TEST_F(BluetoothTest, DataPastTheRobotsProgramMemoryIsListedAndNotSent)
{
    Boards("pvbt");
    const std::vector<std::uint8_t> data(16, 0x5A);
    const std::string log =
        SendOverBluetooth(HexRecord(4, 0, {0x00, 0x05}) + "\n" + HexRecord(0, 0x5700, data) +
                          "\n" + HexRecord(0, 0x5800, data) + "\n" +
                          HexRecord(4, 0, {0x00, 0x06}) + "\n" + HexRecord(0, 0x0000, data) +
                          "\n" + HexRecord(1, 0) + "\n");
    EXPECT_NE(log.find("Sending file...\r\n"
                       "Data at [055800]-[05580f] not written: the program memory is "
                       "[000000]-[0557ff]\r\n"
                       "Data at [060000]-[06000f] not written: the program memory is "
                       "[000000]-[0557ff]\r\n"
                       "File sent! Verifying...\r\nValidation passed!"),
              std::string::npos)
        << log;
    auto& robot = Sim<SimulatedBluetoothRobot>();
    EXPECT_TRUE(robot.Refusals().empty()) << robot.Refusals().front();
    EXPECT_EQ(robot.Flash().Bytes()[0x55700], 0x5A);
    // Every block counts on the progress bar, sent or not.
    EXPECT_EQ(DialogView().progress.steps, 3);
}

TEST_F(BluetoothTest, LostPacketsAndRepliesAreSentAgain)
{
    // Message 1 is the wake packet: it goes out again before the bootloader entry. Message 8 is
    // the robot's "ready" after the first block: lost, the block goes out again; late, the block
    // goes out again too and both answers arrive together (the second must not skip a block).
    for (const std::string boards :
         {"pvbt,fault=drop@1", "pvbt,fault=drop@8", "pvbt,fault=delay@8:600"}) {
        TearDown();
        SetUp();
        Boards(boards);
        const std::string log = SendOverBluetooth(TwoBlocks());
        EXPECT_NE(log.find("Validation passed!"), std::string::npos) << boards << "\n" << log;
        auto& robot = Sim<SimulatedBluetoothRobot>();
        EXPECT_TRUE(robot.Refusals().empty()) << boards << ": " << robot.Refusals().front();
        EXPECT_EQ(robot.Started(), 1) << boards;
    }
}

// Cancel while the device search runs: the search's result is dropped, and the dialog is usable
// again (Refresh searches anew).
TEST_F(BluetoothTest, CancelDuringTheSearchLeavesTheDialogUsable)
{
    Boards("pvbt");
    const std::string program = files.File("robot.hex");
    std::ofstream(program) << TwoBlocks();
    VettleDlgBox* send = Started({"-pv", program}).SendDialog();
    ASSERT_NE(send, nullptr);
    ScriptedBluetoothDialog& dialog = DialogView();
    EXPECT_TRUE(dialog.IsVisible(VettleDlgBox::kCancel));
    EXPECT_FALSE(dialog.IsEnabled(VettleDlgBox::kRefresh));
    send->OnCancel();
    Pump(*send, [send] { return !send->Searching(); });
    EXPECT_FALSE(send->Searching());
    EXPECT_TRUE(dialog.IsEnabled(VettleDlgBox::kRefresh));
    EXPECT_TRUE(dialog.IsEnabled(VettleDlgBox::kDeviceList));
    EXPECT_FALSE(dialog.IsEnabled(VettleDlgBox::kSend));
    EXPECT_FALSE(dialog.IsVisible(VettleDlgBox::kCancel));

    send->OnRefresh();
    Pump(*send, [send] { return !send->Searching(); });
    EXPECT_EQ(send->Devices().size(), 1u);
    EXPECT_TRUE(dialog.log.ends_with(kSearch)) << dialog.log;
    EXPECT_FALSE(dialog.IsVisible(VettleDlgBox::kCancel));
}

TEST_F(BluetoothTest, FailuresEndTheTransferWithAClearMessage)
{
    struct Case {
        std::string boards;
        std::string logEnd;
        std::string hex = TwoBlocks();
    };
    const std::vector<Case> cases = {
        {"pvbt,verify=wrong", "Validation failed.\r\nDisconnecting.\r\nDisconnected.\r\n"},
        {"pvbt,bootloader=never",
         "Connecting...\r\n(Press the reset button)\r\nConnection timed out\r\nDisconnecting.\r\n"
         "Disconnected.\r\n"},
        {"pvbt,fault=remove@9", "Connection reset by peer\r\nDisconnecting.\r\nDisconnected.\r\n"},
        // The robot goes during the bootloader entry, and during the erase.
        {"pvbt,fault=remove@3",
         "Connecting...\r\nConnection reset by peer\r\nDisconnecting.\r\nDisconnected.\r\n"},
        {"pvbt,fault=remove@5",
         "Erasing...\r\nSending file...\r\nConnection reset by peer\r\nDisconnecting.\r\n"
         "Disconnected.\r\n"},
        // Message 7 is the first block: all five of its attempts arrive damaged, and the robot
        // answers none.
        {"pvbt,fault=corrupt@7+corrupt@8+corrupt@9+corrupt@10+corrupt@11",
         "Sending file...\r\nConnection timed out\r\nThe robot did not answer; the transfer "
         "stopped.\r\nDisconnecting.\r\nDisconnected.\r\n"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Boards(c.boards);
        const std::string log = SendOverBluetooth(c.hex);
        EXPECT_TRUE(log.ends_with(c.logEnd)) << c.boards << "\n" << log;
        EXPECT_EQ(LastFailureCode, 6) << c.boards;
    }
}

// The robot never answers the bootloader entry: OnSend returns at once and the dialog handles
// the link's messages while the link waits (about 30 s on the bus clock); Cancel ends the wait
// at once and leaves the dialog ready for the next send; Exit during the wait ends the dialog.
TEST_F(BluetoothTest, TheBootloaderWaitDoesNotHoldTheDialog)
{
    Boards("pvbt,bootloader=never");
    VettleDlgBox* send = SendDialogWithRobot(TwoBlocks());
    ASSERT_NE(send, nullptr);
    ScriptedBluetoothDialog& dialog = DialogView();
    DeviceClock& clock = JoinClock();
    const auto hinted = [&dialog] {
        return dialog.log.find("(Press the reset button)") != std::string::npos;
    };

    const std::int64_t start = clock.NowMs();
    send->OnSend();
    EXPECT_EQ(clock.NowMs(), start);
    EXPECT_TRUE(send->Busy());
    EXPECT_TRUE(dialog.IsVisible(VettleDlgBox::kCancel));
    EXPECT_FALSE(dialog.WindowEnabled());
    EXPECT_TRUE(dialog.log.ends_with("Loading file.\r\n")) << dialog.log;
    Pump(*send, hinted);
    EXPECT_TRUE(send->Busy());
    EXPECT_LT(clock.NowMs() - start, 5000);
    Pump(*send, [send] { return !send->Busy(); });
    EXPECT_GE(clock.NowMs() - start, 30000);
    EXPECT_TRUE(dialog.log.ends_with("Loading file.\r\nConnecting...\r\n(Press the reset button)\r\n"
                                     "Connection timed out\r\nDisconnecting.\r\nDisconnected.\r\n"))
        << dialog.log;
    EXPECT_EQ(LastFailureCode, 6);

    // Cancel during the wait.
    LastFailureCode = 0;
    dialog.log.clear();
    send->OnSend();
    Pump(*send, hinted);
    const std::int64_t cancelled = CancelEndsTheSend(*send, clock);
    EXPECT_TRUE(dialog.log.ends_with("(Press the reset button)\r\nOperation cancelled.\r\n"
                                     "Disconnecting.\r\nDisconnected.\r\n"))
        << dialog.log;

    // The dialog is usable again: the next send waits for the robot anew (the cancel request
    // went with the cancelled send).
    dialog.log.clear();
    send->OnSend();
    Pump(*send, hinted);
    EXPECT_TRUE(send->Busy());
    EXPECT_EQ(dialog.log.find("Operation cancelled."), std::string::npos) << dialog.log;

    // Exit during the wait: the wait ends, the link closes, the dialog goes.
    send->OnExit();
    EXPECT_FALSE(send->Exists());
    EXPECT_TRUE(window_->Ended());
    EXPECT_TRUE(dialog.Destroyed());
    EXPECT_LT(clock.NowMs() - cancelled, 30000);
}

// The robot is out of range (from 0 to 20 s, and again from 60 s): a connect to it fails only
// after the bus's connect time-out. Cancel during the connect ends it at once with the cancel's
// own lines, and the next send, with the robot in range, goes through; Exit during a connect
// ends the dialog at once.
TEST_F(BluetoothTest, CancelAndExitEndAConnectUnderWay)
{
    Boards("pvbt,attach=20000,detach=60000");
    VettleDlgBox* send = SendDialogWithRobot(TwoBlocks());
    ASSERT_NE(send, nullptr);
    ScriptedBluetoothDialog& dialog = DialogView();
    DeviceClock& clock = JoinClock();
    const auto connecting = [&dialog] {
        return dialog.log.find("Connecting...") != std::string::npos;
    };

    const std::int64_t start = clock.NowMs();
    send->OnSend();
    Pump(*send, connecting);
    ASSERT_TRUE(send->Busy());
    EXPECT_LT(clock.NowMs() - start, SimulatedBus::kConnectTimeoutMs);  // still connecting
    CancelEndsTheSend(*send, clock);
    EXPECT_TRUE(dialog.log.ends_with("Loading file.\r\nConnecting...\r\nOperation cancelled.\r\n"))
        << dialog.log;

    // In range now: the next send goes through.
    clock.SleepMs(static_cast<int>(20000 - clock.NowMs()));
    dialog.log.clear();
    send->OnSend();
    Pump(*send, [send] { return !send->Busy(); });
    EXPECT_TRUE(dialog.log.starts_with("Loading file.\r\nConnecting...\r\nConnection established.\r\n"))
        << dialog.log;
    EXPECT_NE(dialog.log.find("Validation passed!"), std::string::npos) << dialog.log;
    EXPECT_EQ(dialog.log.find("Operation cancelled."), std::string::npos) << dialog.log;
    auto& robot = Sim<SimulatedBluetoothRobot>();
    EXPECT_EQ(robot.Started(), 1);
    EXPECT_TRUE(robot.Refusals().empty()) << robot.Refusals().front();

    // Out of range again: Exit during the connect ends the dialog at once.
    ASSERT_LT(clock.NowMs(), 60000);
    clock.SleepMs(static_cast<int>(60000 - clock.NowMs()));
    send->OnSend();
    Pump(*send, [&dialog] { return dialog.log.ends_with("Connecting...\r\n"); });
    const std::int64_t exited = clock.NowMs();
    send->OnExit();
    EXPECT_FALSE(send->Exists());
    EXPECT_TRUE(window_->Ended());
    EXPECT_TRUE(dialog.Destroyed());
    EXPECT_LT(clock.NowMs() - exited, SimulatedBus::kConnectTimeoutMs);
}

TEST_F(BluetoothTest, MainWindowSendsErasesAndStartsOverBluetooth)
{
    Boards("pvbt");
    const std::string program = files.File("robot.hex");
    std::ofstream(program) << TwoBlocks();
    CCorvanev3Dlg& window = Started({});
    window.OnBnClickedRadioBluetooth();
    EXPECT_EQ(window.InterfaceMode(), CCorvanev3Dlg::kInterfaceBluetooth);
    EXPECT_EQ(view.BluetoothList(), std::vector<std::string>{"PV01500"});
    window.LoadFile(program);
    const auto pumpUntil = [&window](const std::string& text) {
        DeviceClock& clock = CurrentDeviceBus().Clock();
        for (int i = 0; i < 1000 && window.Log().Text().find(text) == std::string::npos; ++i) {
            clock.WaitUntil(clock.NowMs() + 200,
                            [&window] { return !window.LinkMessages().Empty(); });
            window.ProcessLinkMessages();
        }
        return window.Log().Text().find(text) != std::string::npos;
    };
    window.OnBnClickedBtnSend();
    EXPECT_TRUE(pumpUntil("Validation passed!\r\n")) << window.Log().Text();
    EXPECT_NE(window.Log().Text().find("Sending file...\r\nFile sent!\r\n"), std::string::npos);
    EXPECT_EQ(view.progress.steps, 2);
    window.OnBnClickedBtnExecute();
    EXPECT_TRUE(pumpUntil("App launched!\r\nDisconnecting.\r\nDisconnected.\r\n"))
        << window.Log().Text();
    auto& robot = Sim<SimulatedBluetoothRobot>();
    EXPECT_EQ(robot.Started(), 1);
    window.OnBnClickedBtnClearWindow();
    window.OnBnClickedBtnErase();
    // The erase runs off the window's thread; its lines come as messages.
    EXPECT_TRUE(window.LinkOpening());
    EXPECT_TRUE(pumpUntil("Erasing...\r\nDevice erased!\r\n"));
    EXPECT_EQ(robot.Erased(), 2);
    EXPECT_TRUE(robot.Refusals().empty()) << robot.Refusals().front();
}

TEST_F(BluetoothTest, BlockPacketAndVerifyInformation)
{
    NullProgressSink progress;
    UserProgram program(progress);
    program.requestedBlockSize = 256;
    program.blockSize = 256;
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    program.WriteBytes(bytes.data(), bytes.size(), 0x10000);
    const std::vector<std::uint8_t> packet = BTVettle::BlockPacket(program, 0);
    ASSERT_EQ(packet.size(), 344u);
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 8),
              (std::vector<std::uint8_t>{0x03, 0x02, 0x00, 0x00, 0x04, 0x00, 0x01, 0xF9}));
    // The first data record: 10 0000 00, bytes 00 01 02 00 04 05 06 00 ..., checksum.
    const std::vector<std::uint8_t> record(packet.begin() + 8, packet.begin() + 29);
    EXPECT_EQ(record[0], 0x10);
    EXPECT_EQ(record[4 + 3], 0x00);
    EXPECT_EQ(record[4 + 4], 0x04);
    EXPECT_TRUE(HexRecord::Parse(record).has_value());
    for (std::size_t at = 8; at < packet.size(); at += 21) {
        EXPECT_TRUE(HexRecord::Parse({packet.data() + at, 21}).has_value()) << at;
    }

    struct Case {
        std::vector<std::uint32_t> blocks;
        std::uint32_t start;
        std::uint32_t length;
    };
    for (const Case& c : std::vector<Case>{
             {{0x0000}, 0, 256}, {{0x0000, 0x0400}, 0, 0x500}, {{0x10000}, 0x8000, 256}}) {
        UserProgram image(progress);
        image.blockSize = 256;
        for (const std::uint32_t start : c.blocks) {
            image.WriteBytes(bytes.data(), bytes.size(), start);
        }
        LinkMessageQueue queue(CurrentDeviceBus().Clock());
        BTVettle link(queue, image, [](const std::string&) {});
        const BTVettle::VerifyInfo info = link.BuildVerifyInfo();
        EXPECT_EQ(info.startWordAddress, c.start);
        EXPECT_EQ(info.length, c.length);
        // The CRC covers the gap as FF FF FF 00 and every fourth byte as 0.
        std::vector<std::uint8_t> expected(c.length);
        for (std::uint32_t i = 0; i < c.length; ++i) {
            const std::uint32_t address = c.start * 2 + i;
            bool held = false;
            for (const std::uint32_t start : c.blocks) {
                held = held || (address >= start && address < start + 256);
            }
            expected[i] = address % 4 == 3 ? 0 : held ? bytes[address % 256] : 0xFF;
        }
        EXPECT_EQ(info.crc, Crc16Xmodem::Compute(expected));
    }
}

TEST_F(BluetoothTest, PairedDevicesByNameAndAddress)
{
    Boards("pvbt;pvbt,btname=Robo1,address=00:00:00:00:00:02");
    CurrentProfile().WriteInt("Bluetooth\\PV_UIDs", "00:00:00:00:00:02", 7);
    NullProgressSink progress;
    UserProgram image(progress);
    LinkMessageQueue queue(CurrentDeviceBus().Clock());
    std::string log;
    BTVettle link(queue, image, [&log](const std::string& text) { log += text; });
    const auto devices = link.FindDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].addressText, "00:00:00:00:00:02");
    EXPECT_EQ(devices[1].savedId, 7);
    EXPECT_EQ(devices[0].savedId, 0);
    EXPECT_EQ(link.FindAddressByName("Robo1"), 2u);
    EXPECT_EQ(link.FindAddressByName("Robo"), 0u);
    EXPECT_EQ(link.GetDeviceName(2, 0), "Robo1");
    EXPECT_EQ(link.GetDeviceName(3, 0), "");
    ASSERT_TRUE(link.Connect(2, 0));
    EXPECT_TRUE(link.Disconnect());
    EXPECT_FALSE(link.Disconnect());
    EXPECT_EQ(log,
              "Connecting...\r\nDisconnecting.\r\nDisconnected.\r\nDisconnecting.\r\n"
              "Error while disconnecting.\r\n");
}

// --- the naming dialogs, over the robot's USB bootloader --------------------------------------

TEST_F(BluetoothTest, SettingsDialogNamesRobotsOneAfterAnother)
{
    Boards("pv,btname=OLD,btkey=0000");
    CCorvanev3Dlg& window = Started({"-BT"});
    BTProgramDlgBox* settings = window.BluetoothSettingsDialog();
    ASSERT_NE(settings, nullptr);
    ScriptedBluetoothDialog& dialog = DialogView();
    EXPECT_EQ(dialog.Caption(), "Bluetooth Settings (OLD)");
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kNameText), "PV01500");
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kStatus), RobotSettingsDialog::kConnected);
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kKeyEdit), "1234");  // the delivered default
    EXPECT_TRUE(dialog.IsEnabled(BTProgramDlgBox::kSetButton));
    settings->OnSetDetails();
    auto& robot = Sim<SimulatedBlockBootloaderBoard>();
    EXPECT_EQ(robot.BluetoothName(), "PV01500");
    EXPECT_EQ(robot.BluetoothKey(), "1234");
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kStatus), "COMPLETE! Please connect a new buggy.");
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kNameText), "PV01501");
    EXPECT_EQ(ApplicationProfile(files.File("Corvane.conf")).GetInt("Bluetooth", "Serial", 0), 1501);
    EXPECT_FALSE(dialog.ProgressError());

    // The edits: a long name is refused, the serial's width of five is a minimum.
    dialog.SetChecked(BTProgramDlgBox::kEditSettings, true);
    settings->OnEditSettings();
    // Edit Settings looks for the robot afresh and finds the one still on USB.
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kStatus), RobotSettingsDialog::kConnected);
    EXPECT_TRUE(dialog.IsEnabled(BTProgramDlgBox::kPrefixEdit));
    EXPECT_TRUE(dialog.IsEnabled(BTProgramDlgBox::kKeyEdit));
    EXPECT_FALSE(dialog.IsEnabled(BTProgramDlgBox::kSetButton));
    dialog.SetText(BTProgramDlgBox::kPrefixEdit, "ABCDEFGHIJ");  // 10 + 5 digits = 15
    settings->OnEditChange();
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kStatus), "Name is OK.");
    dialog.SetText(BTProgramDlgBox::kSerialEdit, "105000");
    settings->OnEditChange();
    EXPECT_EQ(settings->Name(), "ABCDEFGHIJ105000");
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kStatus), RobotSettingsDialog::kTooLong);
    settings->OnSetDetails();
    EXPECT_EQ(robot.BluetoothName(), "PV01500");

    settings->OnCancel();
    EXPECT_TRUE(window_->Ended());
    EXPECT_TRUE(dialog.Destroyed());
}

TEST_F(BluetoothTest, SettingsDialogWithoutRobot)
{
    Boards("tiko40");
    Started({"-BT"});
    ScriptedBluetoothDialog& dialog = DialogView();
    EXPECT_EQ(dialog.Caption(), "Bluetooth Settings");
    EXPECT_FALSE(dialog.IsEnabled(BTProgramDlgBox::kSetButton));
    EXPECT_EQ(dialog.GetText(BTProgramDlgBox::kStatus), RobotSettingsDialog::kDisconnected);
}

TEST_F(BluetoothTest, RenameDialogChecksTheKeys)
{
    struct Case {
        std::string current, fresh, again, status;
    };
    const std::vector<Case> cases = {
        {"9999", "4321", "4321", "INCORRECT CURRENT KEY."},
        {"0000", "4321", "4322", "NEW KEYS DON'T MATCH."},
        {"0000", "432", "432", "NEW KEY MUST BE 4 DIGITS."},
        // Typed where no edit holds the key to digits (the console).
        {"0000", "12ab", "12ab", "NEW KEY MUST BE 4 DIGITS."},
        {"0000", "4321", "4321", "COMPLETE! OK."},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Boards("pv,btname=OLD,btkey=0000");
        CCorvanev3Dlg& window = Started({"-pvrename"});
        PVRenameDlgBox* rename = window.RenameDialog();
        ASSERT_NE(rename, nullptr);
        ScriptedBluetoothDialog& dialog = DialogView();
        EXPECT_EQ(dialog.Caption(), "Pacer Vettle Bluetooth Settings (OLD)");
        dialog.SetText(PVRenameDlgBox::kNameEdit, "Robo1");
        rename->OnNameChange();
        dialog.SetChecked(PVRenameDlgBox::kKeepKey, false);
        rename->OnKeepKey();
        dialog.SetText(PVRenameDlgBox::kCurrentKeyEdit, c.current);
        dialog.SetText(PVRenameDlgBox::kNewKeyEdit, c.fresh);
        dialog.SetText(PVRenameDlgBox::kNewKeyAgainEdit, c.again);
        rename->OnSetDetails();
        EXPECT_EQ(dialog.GetText(PVRenameDlgBox::kStatus), c.status);
        auto& robot = Sim<SimulatedBlockBootloaderBoard>();
        const bool written = c.status == "COMPLETE! OK.";
        EXPECT_EQ(robot.BluetoothName(), written ? "Robo1" : "OLD");
        EXPECT_EQ(robot.BluetoothKey(), written ? "4321" : "0000");
    }
}

}  // namespace
