/*
 * Checks how USBScheduler builds and uses its list of boards, and what the capability and name
 * lookups say about device kinds. A scheduler test sets up a simulated bus from a spec string,
 * gives the scheduler a table of driver factories or takes its default one, enumerates, and
 * compares the device list, the current record and the drivers' call logs with what is expected.
 * The bus has to be in place before the enumeration, because the drivers search whichever bus is
 * current at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "NullProgressSink.h"
#include "USB/TestDriver.h"
#include "USB/USBScheduler.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"
#include "sim/SimBusFixture.h"

namespace {

using Tiko28Driver = TestDriver<0x00C0, 4>;
using Tiko40Driver = TestDriver<0x00D0, 5>;
using OtherTiko28Driver = TestDriver<0x00C0, 9>;  // a second class that also takes 0x00C0 boards

// Throws from the hold step, after FindDevice has already succeeded. It overrides CreateInstance
// as well, because the inherited one would return a plain TestDriver whose hold only logs.
class FailingHoldDriver : public TestDriver<0x00B0, 6> {
public:
    std::unique_ptr<USBDevice> CreateInstance() const override
    {
        return std::make_unique<FailingHoldDriver>();
    }
    void HoldInProgramming() override { CORVANE_FAIL(6, "FailingHoldDriver::HoldInProgramming"); }
};

// A factory for one driver class; its address is an entry of a scheduler's probe table, and the
// order of the entries is the probe order.
template <class Driver>
std::unique_ptr<USBDevice> Make()
{
    return std::make_unique<Driver>();
}

class USBSchedulerTest : public SimBusFixture {
protected:
    NullProgressSink progress_;
    void SetUp() override
    {
        // The logs are static and would otherwise still hold the calls of the test before.
        Tiko28Driver::calls.clear();
        Tiko40Driver::calls.clear();
    }
};

TEST_F(USBSchedulerTest, NoBoardGivesKindZeroAndFailure1FromEveryOperation)
{
    Simulate("test,attach=1000");  // not there yet
    USBScheduler scheduler({&Make<Tiko28Driver>, &Make<Tiko40Driver>});
    scheduler.Enumerate(true);
    EXPECT_EQ(scheduler.DeviceCount(), 0);
    EXPECT_EQ(scheduler.FirstDevice(), nullptr);
    EXPECT_EQ(scheduler.CurrentDevice().kind, 0);
    EXPECT_EQ(DeviceKindName(scheduler.CurrentDevice().kind), "No Device");

    // The operation string is both the label in a failure message and the function name the
    // exception must carry.
    const struct {
        const char* operation;
        std::function<void()> call;
    } cases[] = {
        {"USBScheduler::WriteToDevice", [&] { scheduler.WriteToDevice(nullptr, 256, nullptr); }},
        {"USBScheduler::ReturnProgFromDevice",
         [&] { scheduler.ReturnProgFromDevice(nullptr, 16, 0, nullptr, ReadAreaProgram); }},
        {"USBScheduler::EraseDevice", [&] { scheduler.EraseDevice(7, 128, nullptr); }},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that the 1 checked below was set by this call and not left by
        // the one before.
        LastFailureCode = 0;
        try {
            c.call();
            // ADD_FAILURE does not return from the test, so the remaining operations are still
            // tried.
            ADD_FAILURE() << c.operation << " did not fail";
        } catch (const CorvaneException& failure) {
            EXPECT_EQ(failure.code, 1);
            EXPECT_EQ(failure.message, "No device detected.");
            EXPECT_EQ(failure.functionName, c.operation);
            EXPECT_EQ(LastFailureCode, 1);
        }
    }
}

TEST_F(USBSchedulerTest, ProbeOrderDecidesWhichBoardIsFirstAndBothAreListed)
{
    // The bus names t28 first and the probe table names the 0x00D0 class first, so a list in bus
    // order would fail the checks below.
    Simulate("test,pid=0x00C0,name=t28;test,pid=0x00D0,name=t40");
    USBScheduler scheduler({&Make<Tiko40Driver>, &Make<Tiko28Driver>});
    DeviceKindCounts counts{};
    scheduler.Enumerate(true, &counts);
    ASSERT_EQ(scheduler.DeviceCount(), 2);
    EXPECT_EQ(scheduler.Devices()[0]->Info().devicePath, "sim/t40/1");
    EXPECT_EQ(scheduler.Devices()[1]->Info().devicePath, "sim/t28/1");
    EXPECT_EQ(scheduler.Devices()[0]->Info().kind, 5);
    EXPECT_EQ(scheduler.Devices()[1]->Info().kind, 4);
    EXPECT_EQ(counts[4], 1);
    EXPECT_EQ(counts[5], 1);

    // The current record is a copy of the first board's, all fields.
    EXPECT_EQ(scheduler.CurrentDevice().devicePath, "sim/t40/1");
    EXPECT_EQ(scheduler.CurrentDevice().hardwareId, "USB\\VID_12BF&PID_00D0&REV_0100");
    EXPECT_EQ(scheduler.CurrentDevice().chipId, 4640);
    EXPECT_EQ(scheduler.CurrentDevice().kind, 5);

    EXPECT_EQ(scheduler.WriteToDevice(nullptr, 128, nullptr), 1);
    // The hold entry comes from Enumerate, the chip check and the write from WriteToDevice. The
    // second board is held too, but gets nothing from the write.
    EXPECT_EQ(Tiko40Driver::calls,
              (std::vector<std::string>{"sim/t40/1 HoldInProgramming", "sim/t40/1 CheckChipID",
                                        "sim/t40/1 WriteChip 128"}));
    EXPECT_EQ(Tiko28Driver::calls, (std::vector<std::string>{"sim/t28/1 HoldInProgramming"}));
}

TEST_F(USBSchedulerTest, SecondBoardOfALaterClassIsNotHiddenBySearchIndex)
{
    // One board for each class: with one index shared across classes the second class would
    // start searching at index 1 and miss its only board.
    Simulate("test,pid=0x00D0,name=t40;test,pid=0x00C0,name=t28a;test,pid=0x00C0,name=t28b");
    USBScheduler scheduler({&Make<Tiko40Driver>, &Make<Tiko28Driver>});
    DeviceKindCounts counts{};
    // The 0x00C0 class has to be asked for index 0 (t28a) and index 1 (t28b), whatever the class
    // before it found.
    scheduler.Enumerate(true, &counts);
    ASSERT_EQ(scheduler.DeviceCount(), 3);
    EXPECT_EQ(scheduler.Devices()[1]->Info().devicePath, "sim/t28a/1");
    EXPECT_EQ(scheduler.Devices()[2]->Info().devicePath, "sim/t28b/1");
    EXPECT_EQ(counts[4], 2);
}

TEST_F(USBSchedulerTest, SameBoardFoundByTwoClassesIsListedOnce)
{
    Simulate("test,pid=0x00C0");
    // Both classes match product 0x00C0 and report the same device path. The class earlier in the
    // table keeps the board, hence kind 4 and not 9.
    USBScheduler scheduler({&Make<Tiko28Driver>, &Make<OtherTiko28Driver>});
    scheduler.Enumerate(true);
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.FirstDevice()->Info().kind, 4);
}

TEST_F(USBSchedulerTest, HardwareIdOfAnotherVendorIsNotListed)
{
    // TestDriver::FindDevice compares only the product id, so it finds the foreign board as well;
    // the scheduler has to drop it by vendor, without holding or counting it, and still reach ours
    // behind it.
    Simulate("test,pid=0x00C0,vid=0x04D8,name=foreign;test,pid=0x00C0,vid=0x12bf,name=ours");
    USBScheduler scheduler({&Make<Tiko28Driver>});
    DeviceKindCounts counts{};
    scheduler.Enumerate(true, &counts);
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    EXPECT_EQ(scheduler.FirstDevice()->Info().devicePath, "sim/ours/1");
    EXPECT_EQ(counts[4], 1);
    EXPECT_EQ(Tiko28Driver::calls, (std::vector<std::string>{"sim/ours/1 HoldInProgramming"}));
}

TEST_F(USBSchedulerTest, UnforcedEnumerationKeepsTheListUntilForced)
{
    // In bus time, first is present until 500 ms and later arrives at 100 ms. The sleeps below
    // move the clock past 100 and then past 500.
    auto& bus =
        Simulate("test,pid=0x00C0,name=first,detach=500;test,pid=0x00D0,name=later,attach=100");
    USBScheduler scheduler({&Make<Tiko40Driver>, &Make<Tiko28Driver>});
    EXPECT_FALSE(scheduler.Enumerated());
    scheduler.EraseDevice(99, 256, nullptr);  // the first operation enumerates
    EXPECT_TRUE(scheduler.Enumerated());
    ASSERT_EQ(scheduler.DeviceCount(), 1);
    USBDevice* first = scheduler.FirstDevice();
    // The 99 passed to EraseDevice does not reach the driver, which gets 0 and the block size.
    EXPECT_EQ(Tiko28Driver::calls.back(), "sim/first/1 EraseChip 0 256");

    bus.Clock().SleepMs(200);  // the second board arrives
    DeviceKindCounts counts{};
    scheduler.Enumerate(false, &counts);
    EXPECT_EQ(scheduler.DeviceCount(), 1);
    // An enumeration that keeps the old list leaves the caller's counts untouched, here all zero.
    EXPECT_EQ(counts, DeviceKindCounts{});
    scheduler.ReturnProgFromDevice(nullptr, 64, 0x800, nullptr, ReadAreaEeprom);
    EXPECT_EQ(scheduler.FirstDevice(), first);  // the same driver object as before
    // 0x800 is logged in decimal as 2048, and ReadAreaEeprom as 1.
    EXPECT_EQ(Tiko28Driver::calls.back(), "sim/first/1 ReadChip 64 2048 1");

    scheduler.Enumerate(true);
    ASSERT_EQ(scheduler.DeviceCount(), 2);
    // The newcomer goes first because its class stands first in the probe table, not because of
    // when it arrived.
    EXPECT_EQ(scheduler.FirstDevice()->Info().devicePath, "sim/later/1");

    bus.Clock().SleepMs(400);  // the first board is gone; nothing changes until forced
    EXPECT_EQ(scheduler.DeviceCount(), 2);
    scheduler.Enumerate(true);
    EXPECT_EQ(scheduler.DeviceCount(), 1);
}

TEST_F(USBSchedulerTest, CopiesShareDriversAndReenumerateOnlyTheirOwnList)
{
    Simulate("test,pid=0x00C0");
    // The ProbeTable type is spelled out because make_unique cannot deduce an argument from a bare
    // braced list.
    auto original = std::make_unique<USBScheduler>(USBScheduler::ProbeTable{&Make<Tiko28Driver>});
    original->Enumerate(true);
    ASSERT_EQ(original->DeviceCount(), 1);
    // A weak pointer shows how long the driver lives without keeping it alive itself.
    std::weak_ptr<USBDevice> shared = original->Devices()[0];

    USBScheduler copy({&Make<Tiko28Driver>});
    copy.CopyFrom(*original);
    EXPECT_TRUE(copy.Enumerated());
    EXPECT_EQ(copy.FirstDevice(), original->FirstDevice());
    EXPECT_EQ(copy.CurrentDevice().devicePath, "sim/test/1");

    original->Enumerate(true);  // the original gets a new driver; the copy keeps the old one
    EXPECT_NE(original->FirstDevice(), copy.FirstDevice());
    EXPECT_FALSE(shared.expired());
    original.reset();
    // An ASSERT, because the write below needs the driver that only the copy still owns.
    ASSERT_FALSE(shared.expired());
    EXPECT_EQ(copy.WriteToDevice(nullptr, 256, nullptr), 1);  // still usable, not re-enumerated
    copy.ClearDevices();
    // Clearing the copy's list must release the last reference; a driver held anywhere else in the
    // scheduler would show up here.
    EXPECT_TRUE(shared.expired());
}

TEST_F(USBSchedulerTest, FailureDuringHoldInProgrammingKeepsWhatWasListed)
{
    Simulate("test,pid=0x00C0;test,pid=0x00B0,name=dspic");
    // The failing class is probed last, so the first board has been listed and held by the time
    // the exception leaves Enumerate.
    USBScheduler scheduler({&Make<Tiko28Driver>, &Make<FailingHoldDriver>});
    try {
        scheduler.Enumerate(true);
        FAIL() << "HoldInProgramming's failure was swallowed";
    } catch (const CorvaneException& failure) {
        EXPECT_EQ(failure.code, 6);
    }
    // The board whose hold failed counts too, so a board is put on the list before it is held.
    EXPECT_EQ(scheduler.DeviceCount(), 2);
    EXPECT_EQ(scheduler.CurrentDevice().kind, -1);  // record not updated
    EXPECT_TRUE(scheduler.CurrentDevice().devicePath.empty());
}

// A board this user may not open is listed and does not hide the boards of later classes; an
// operation on it fails with 17.
TEST_F(USBSchedulerTest, BoardThatCannotBeOpenedHidesNoOtherBoard)
{
    Simulate("armhid,access=denied;tikodsp16");
    LastFailureCode = 0;
    // No table is given, so the default one is used, with the real driver classes.
    USBScheduler scheduler;
    scheduler.Enumerate(true);
    ASSERT_EQ(scheduler.DeviceCount(), 2);
    EXPECT_EQ(scheduler.Devices()[0]->Info().kind, 7);
    EXPECT_EQ(scheduler.Devices()[1]->Info().kind, 13);
    EXPECT_EQ(scheduler.CurrentDevice().kind, 7);
    // Listing a board that denies access must not leave a failure code behind; the failure belongs
    // to the operation that needs the board.
    EXPECT_EQ(LastFailureCode, 0);
    UserProgram image(progress_);
    image.blockSize = 256;
    std::uint8_t byte = 0;
    // One byte gives the image something to write, so that the call has a reason to open the
    // board.
    image.WriteBytes(&byte, 1, 0x2000);
    try {
        scheduler.WriteToDevice(&image, 256, nullptr);
        FAIL() << "the board cannot be opened";
    } catch (const CorvaneException& failure) {
        EXPECT_EQ(failure.code, 17);
    }
}

// --port: only the board at that path is listed and held; the others get no call at all.
TEST_F(USBSchedulerTest, PortKeepsOnlyTheNamedBoardAndHoldsNoOther)
{
    // Boards without a name get numbered paths: sim/test/1, sim/test-2/1 and sim/test-3/1.
    Simulate("test,pid=0x00C0;test,pid=0x00C0;test,pid=0x00D0");
    const struct {
        std::string port;
        std::vector<std::string> listed;
    } cases[] = {
        {"sim/test-2/1", {"sim/test-2/1"}},
        {"sim/test-3/1", {"sim/test-3/1"}},
        {"sim/test/1", {"sim/test/1"}},
        {"sim/test-9/1", {}},
        {"", {"sim/test/1", "sim/test-2/1", "sim/test-3/1"}},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole test, so each case has to empty the logs itself.
        Tiko28Driver::calls.clear();
        Tiko40Driver::calls.clear();
        USBScheduler scheduler({&Make<Tiko28Driver>, &Make<Tiko40Driver>});
        scheduler.SetChoice({c.port, {}});
        scheduler.Enumerate(true);
        std::vector<std::string> listed;
        // The expected log, built from the list: one hold for each listed board. An extra call, or
        // any call to an unlisted board, makes the comparison fail.
        std::vector<std::string> holds;
        for (const auto& device : scheduler.Devices()) {
            listed.push_back(device->Info().devicePath);
            holds.push_back(device->Info().devicePath + " HoldInProgramming");
        }
        EXPECT_EQ(listed, c.listed) << c.port;
        std::vector<std::string> calls = Tiko28Driver::calls;
        calls.insert(calls.end(), Tiko40Driver::calls.begin(), Tiko40Driver::calls.end());
        // Both sides are sorted because the order of the holds does not matter here, and because
        // string order differs from list order: '-' sorts before '/', so sim/test-2/1 comes ahead
        // of sim/test/1.
        std::sort(calls.begin(), calls.end());
        std::sort(holds.begin(), holds.end());
        EXPECT_EQ(calls, holds) << c.port;
        // The survey for --list still sees every board.
        EXPECT_EQ(scheduler.Survey().size(), 3u) << c.port;
    }
}

// With board switches given, the board they ask for comes first wherever it stands in probe
// order; without them probe order decides.
TEST_F(USBSchedulerTest, PreferredKindGoesFirstKeepingTheOthersInOrder)
{
    // The bus order is 7, 5, 13 while the default probe order is 5, 7, 13, so the two cannot be
    // confused.
    Simulate("armhid,access=denied;tiko40;tikodsp16");
    const struct {
        std::function<bool(int)> preferred;
        std::vector<int> kinds;
    } cases[] = {
        {{}, {5, 7, 13}},
        {[](int kind) { return kind == 13; }, {13, 5, 7}},
        {[](int kind) { return kind == 7; }, {7, 5, 13}},
        {[](int) { return false; }, {5, 7, 13}},
    };
    for (const auto& c : cases) {
        USBScheduler scheduler;
        // An empty function means no preference. One that matches no board must give the same
        // order, as the last case shows.
        scheduler.SetChoice({{}, c.preferred});
        scheduler.Enumerate(true);
        std::vector<int> kinds;
        for (const auto& device : scheduler.Devices()) {
            kinds.push_back(device->Info().kind);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(scheduler.CurrentDevice().kind, c.kinds.front());
    }
}

TEST(DeviceKindsTest, CapabilitiesFollowTheProtocols)
{
    // Every board that reads back verifies; the ARM boards need the length from the user.
    for (int kind = -1; kind <= kDeviceKindCount; ++kind) {
        // The loop runs from -1 up to and including kDeviceKindCount, so the lookup is also tried
        // with a kind below zero.
        const DeviceKindCapability capability = CapabilityOfKind(kind);
        EXPECT_EQ(capability.canReadBack, capability.canVerify) << kind;
        EXPECT_EQ(capability.sizeKnown, kind != 7 && kind != 8) << kind;
    }
    // This list and the next one share no kind and together cover 0 to 25. Kind 8 verifies
    // although its size is not known; kind 7 does neither.
    for (const int kind : {1, 2, 3, 4, 5, 6, 8, 9, 10, 16, 18, 19, 20, 21, 22, 23}) {
        EXPECT_TRUE(CapabilityOfKind(kind).canVerify) << kind;
    }
    for (const int kind : {0, 7, 11, 12, 13, 14, 15, 17, 24, 25}) {
        EXPECT_FALSE(CapabilityOfKind(kind).canReadBack) << kind;
    }
}

TEST(DeviceKindsTest, DisplayNames)
{
    EXPECT_EQ(DeviceKindName(0), "No Device");
    EXPECT_EQ(DeviceKindName(5), "TIKO 40P");
    EXPECT_EQ(DeviceKindName(17), "KX210v9 (BL)");
    EXPECT_EQ(DeviceKindName(24), "TileCores");
    // A kind without a name of its own gets a general text with its number, negative numbers
    // included, while 0 has a fixed name.
    EXPECT_EQ(DeviceKindName(25), "Board device(25)");
    EXPECT_EQ(DeviceKindName(-1), "Board device(-1)");
}

}  // namespace
