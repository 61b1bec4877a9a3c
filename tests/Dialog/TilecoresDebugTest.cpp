#include <gtest/gtest.h>

#include "Dialog/CTilecoresDebug.h"
#include "Dialog/DialogFixture.h"
#include "USB/TilecoreTestSupport.h"
#include "sim/boards/SimulatedTilecoresBoard.h"

namespace {

class TilecoresDebugTest : public DialogTest {
protected:
    ProfileFolder profile;
};

// A read-back from the Tilecores board opens the debugging dialog; each button sends one command
// whose answer the driver logs. The board sends nothing back, so closing the dialog ends the
// read-back without a file.
TEST_F(TilecoresDebugTest, ReceiveOpensTheDialogWhoseButtonsSendOneCommandEach)
{
    auto& bus = Boards("tilecores");
    probes = USBScheduler::StandardProbeOrder();
    view.debugPresses = {1028, 1029, 1028, 1032, 9999, CTilecoresDebug::kCloseControl, 1029};
    CCorvanev3Dlg& window = Started();
    window.OnBnClickedBtnReceiveFile();
    EXPECT_EQ(view.debugDialogs, 1);
    EXPECT_EQ(LogText(),
              "Attempting to extract program from chip.\r\n"
              "Init send. Rx = OK.\r\nErase send. Rx = OK.\r\nInit send. Rx = OK.\r\n"
              "Deinit send. Rx = OK.\r\n"
              "Nothing received: the board cannot send its memory back.\r\n");
    auto& board = dynamic_cast<SimulatedTilecoresBoard&>(*bus.Boards().front());
    EXPECT_EQ(board.Firmware().Commands(), "XZXY");
    EXPECT_TRUE(view.reports.empty());
    EXPECT_FALSE(window.FileLoaded());
}

TEST(CTilecoresDebugTableTest, FiveCommandButtonsInOrder)
{
    const auto buttons = CTilecoresDebug::Buttons();
    ASSERT_EQ(buttons.size(), 5u);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].control, 1028 + static_cast<int>(i));
        EXPECT_EQ(buttons[i].command, 1 + static_cast<int>(i));
    }
    EXPECT_STREQ(buttons[2].caption, "3) Send16: ':V<32-bitInst0><32-bitInst1>..<32-bitInst15>;\\n'");
}

}  // namespace
