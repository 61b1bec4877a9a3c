/*
 * Checks the exact text and the count that BoardLister::List gives for simulated boards. Simulate
 * sets up the boards from a description string, the lister receives one factory function for each
 * driver it may use, and the whole output is compared, tabs and line ends included.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "BoardLister.h"
#include "USB/TestDriver.h"
#include "sim/SimBusFixture.h"

namespace {

template <class Driver>
std::unique_ptr<USBDevice> Make()
{
    return std::make_unique<Driver>();
}

class BoardListerTest : public SimBusFixture {};

TEST_F(BoardListerTest, ListsDriverBoardsThenUnknownOnesAndMarksUnopenableBoards)
{
    Simulate(
        "test,pid=0x00D0,name=t40,description=PIC bootloader;"
        "test,class=hid,pid=0x0112,access=denied,name=arm;"
        "test,pid=0x00D0,vid=0x04D8,name=foreign;"
        "test,pid=0x00C0,name=t28,access=denied");
    std::ostringstream out;
    // The foreign board, with another vendor id, is neither printed nor counted. The arm board is
    // attached before t28 but listed after it, because no driver here claims it.
    const int count =
        BoardLister({&Make<TestDriver<0x00D0, 5>>, &Make<TestDriver<0x00C0, 4>>}).List(out);
    EXPECT_EQ(count, 3);
    const std::string permission =
        "\tPermission denied opening sim/t28/1: install the udev rule 60-corvane.rules (see "
        "README, "
        "\"Board access\") and replug the board\n";
    EXPECT_EQ(out.str(),
              "5\tTIKO 40P\tPIC bootloader\tsim/t40/1\tUSB\\VID_12BF&PID_00D0&REV_0100\n"
              "4\tTIKO 28P\tCorvane test board\tsim/t28/1\tUSB\\VID_12BF&PID_00C0&REV_0100" +
                  permission +
                  "-\tUnknown board\tCorvane test board\tsim/arm/1\tHID\\VID_12BF&PID_0112&REV_0100"
                  "\tPermission denied opening sim/arm/1: install the udev rule 60-corvane.rules "
                  "(see README, \"Board access\") and replug the board\n");
    // Listing does not talk to the boards.
    EXPECT_TRUE((TestDriver<0x00D0, 5>::calls.empty()));
}

TEST_F(BoardListerTest, NothingAttached)
{
    // The driver matches the test board, but attach=100 keeps the board away at the time of
    // listing.
    Simulate("test,attach=100");
    std::ostringstream out;
    EXPECT_EQ(BoardLister({&Make<TestDriver<0x0FFF, 4>>}).List(out), 0);
    EXPECT_EQ(out.str(), "No board attached.\n");
}

}  // namespace
