/*
 * Drives a simulated device bus through the same calls a program makes on real hardware:
 * enumerate, open, write, read and wait for changes. A text list describes the boards, and a test
 * builds a bus from it either through the fixture or directly through the registry. Time starts at
 * 0 and, in fast mode, moves only when something waits or lets idle time pass, so tests compare
 * exact milliseconds. Board memories and wire traces go to files, which are read back once their
 * writer has been destroyed or told to save. Malformed lists, state files and trace lines must
 * raise exceptions.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>

#include "TestFiles.h"
#include "USB/RecordingHost.h"
#include "USB/transport/HidConnection.h"
#include "USB/transport/MPUSB.h"
#include "sim/SimBusFixture.h"
#include "sim/WireTraceReader.h"
#include "sim/bus/SimFault.h"
#include "sim/bus/WireTrace.h"

namespace {

class SimulatedBusTest : public SimBusFixture {};

TEST_F(SimulatedBusTest, BoardsAttachAndDetachOnTheVirtualClockWithChangeEvents)
{
    // Semicolons separate boards and commas their settings. The second board has no attach time,
    // so it is there from the start, while the first joins at 500 and leaves at 2000.
    auto& bus = Simulate("test,attach=500,detach=2000;test,class=hid,name=hidboard");
    int changes = 0;
    auto subscription = bus.SubscribeDeviceChanges([&] { ++changes; });

    EXPECT_TRUE(bus.EnumerateInterfaces(InterfaceClass::MchpPipe).empty());
    EXPECT_EQ(bus.EnumerateInterfaces(InterfaceClass::Hid).size(), 1u);
    EXPECT_FALSE(bus.PollDeviceChanges());  // boards present at start are no change

    // Nothing is due before 500, so this wait uses up its whole 100 ms and reports no change.
    EXPECT_FALSE(bus.WaitForDeviceChange(100));
    EXPECT_EQ(bus.Clock().NowMs(), 100);
    // The argument is only an upper limit: the wait ends at the attach, 400 ms on, and has already
    // called the subscriber when it returns.
    EXPECT_TRUE(bus.WaitForDeviceChange(10000));
    EXPECT_EQ(bus.Clock().NowMs(), 500);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bus.EnumerateInterfaces(InterfaceClass::MchpPipe).size(), 1u);

    EXPECT_TRUE(bus.WaitForDeviceChange(10000));
    EXPECT_EQ(bus.Clock().NowMs(), 2000);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(bus.EnumerateInterfaces(InterfaceClass::MchpPipe).empty());

    subscription.reset();
    // The first board left at 2000, so index 1, the HID board, is the one still attached. Its
    // removal is a real change that the poll reports, yet the counter stays at 2 because the
    // subscription is gone.
    bus.SimulatedBus::Boards()[1]->Remove();
    EXPECT_TRUE(bus.PollDeviceChanges());
    EXPECT_EQ(changes, 2);  // unsubscribed
}

// A window idle in its event loop waits on nothing the virtual clock sees, so it lets the
// time pass itself: to its own deadline or the next board change, whichever comes first, but
// only while no other thread takes part in the clock, whose waits then move time on.
TEST_F(SimulatedBusTest, IdleTimePassesToTheNextThingDueWhileNoOtherThreadTakesPart)
{
    auto& bus = Simulate("test,attach=500,detach=2000");
    VirtualClock& clock = bus.Clock();
    int changes = 0;
    auto subscription = bus.SubscribeDeviceChanges([&] { ++changes; });
    ASSERT_TRUE(bus.OnVirtualTime());

    // The attach is due only at 500, so the caller's own limit of 200 comes first and no change is
    // reported.
    bus.PassIdleTime(200);
    EXPECT_EQ(clock.NowMs(), 200);
    EXPECT_EQ(changes, 0);
    // Without a limit the next board change decides how far time moves, here from 200 to 500.
    bus.PassIdleTime(std::nullopt);
    EXPECT_EQ(clock.NowMs(), 500);
    EXPECT_EQ(changes, 1);  // handled at once
    EXPECT_EQ(bus.EnumerateInterfaces(InterfaceClass::MchpPipe).size(), 1u);

    // A worker that waits for the window's answer only: no time passes for the idle window.
    std::atomic<bool> answered = false;
    // The thread is counted before it starts. If the worker registered itself, PassIdleTime below
    // could run first, find no other thread taking part and move the clock on to 2000.
    clock.AddThread();
    std::thread worker([&] {
        const ClockThread joined(clock);
        // With the largest possible deadline there is no time worth moving to, so only the
        // predicate can end this wait.
        clock.WaitUntil(std::numeric_limits<std::int64_t>::max(),
                        [&answered] { return answered.load(); });
    });
    bus.PassIdleTime(std::nullopt);
    // The detach at 2000 is still due, but the worker's part in the clock keeps the idle call from
    // jumping to it.
    EXPECT_EQ(clock.NowMs(), 500);
    // The flag must be set before the wake-up. The other way round, the worker could test the
    // predicate, still see false and wait on, and join would never return.
    answered = true;
    clock.Wake();
    worker.join();

    // A window thread that takes part in the clock itself passes idle time all the same.
    clock.AddThread();
    {
        // The inner scope ends this thread's part in the clock before the later idle call, which
        // is made from outside it again.
        const ClockThread window(clock);
        bus.PassIdleTime(std::nullopt);
    }
    EXPECT_EQ(clock.NowMs(), 2000);
    EXPECT_EQ(changes, 2);
    // Nothing due: time stays.
    bus.PassIdleTime(std::nullopt);
    EXPECT_EQ(clock.NowMs(), 2000);

    // On real time the clock moves by itself.
    auto& real = Simulate("test,attach=60000", {.fast = false});
    EXPECT_FALSE(real.OnVirtualTime());
    real.PassIdleTime(std::nullopt);
    // A jump to the attach would have put the clock at 60000, so a smaller value shows that the
    // idle call skipped nothing.
    EXPECT_LT(real.Clock().NowMs(), 60000);
    EXPECT_TRUE(real.EnumerateInterfaces(InterfaceClass::MchpPipe).empty());
}

TEST_F(SimulatedBusTest, SerialBoardIsAByteStream)
{
    auto& bus = Simulate("test,class=com,pid=0x002D");
    const auto ports = bus.EnumerateInterfaces(InterfaceClass::ComPort);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].portName, "sim/tty/test");
    EXPECT_TRUE(bus.EnumerateInterfaces(InterfaceClass::MchpPipe).empty());
    EXPECT_FALSE(bus.OpenSerial("sim/tty/other"));
    auto port = bus.OpenSerial(ports[0].portName);
    ASSERT_TRUE(port);
    EXPECT_EQ(port.handle->Configure(SerialSettings{}), SerialConfigStatus::Ok);

    const std::uint8_t first[] = {':', 'X'};
    const std::uint8_t second[] = {';', '\n', '!'};
    // The board sends back what it receives. Two writes of 2 and 3 bytes become 5 waiting bytes
    // with no boundary between them.
    ASSERT_TRUE(port.handle->Write(first, 2, 100).ok());
    ASSERT_TRUE(port.handle->Write(second, 3, 100).ok());
    EXPECT_EQ(port.handle->BytesAvailable(), 5);
    std::array<std::uint8_t, 4> buffer{};
    auto read = port.handle->Read(buffer.data(), 4, 100);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.transferred, 4u);
    // Index 2 holds the first byte of the second write, so a single read crossed from one write
    // into the next. It took 4 of the 5 bytes and left the exclamation mark.
    EXPECT_EQ(buffer[2], ';');
    EXPECT_EQ(port.handle->BytesAvailable(), 1);
    port.handle->Flush(true, true);
    EXPECT_EQ(port.handle->BytesAvailable(), 0);
    // With the leftover byte flushed, a read that finds nothing reports a timeout rather than
    // success with zero bytes.
    EXPECT_EQ(port.handle->Read(buffer.data(), 4, 100).status, TransferStatus::Timeout);
}

TEST_F(SimulatedBusTest, MemoriesPersistInTheStateFolder)
{
    const auto folder = std::filesystem::temp_directory_path() / "corvane-sim-state-test";
    // Clears what an interrupted earlier run may have left in this fixed folder, so the value read
    // later can only come from this test.
    std::filesystem::remove_all(folder);
    // Stores 0x42 at address 3; the fetch further down asks for the same address on a newly built
    // bus.
    const std::uint8_t store[] = {'W', 3, 0x42};
    {
        Simulate("test", {.fast = true, .stateDir = folder.string(), .traceFile = {}});
        PipeHandle out = PipeHandle::Open(
            bus_->EnumerateInterfaces(InterfaceClass::MchpPipe)[0].devicePath, 0x01);
        ASSERT_TRUE(out.Write(store, 3, 100).ok());
        // GoogleTest calls TearDown again after the test body, so the fixture's version has to
        // bear being run more than once.
        TearDown();
        bus_.reset();  // saves
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "test.memory.bin"));
    EXPECT_EQ(std::filesystem::file_size(folder / "test.memory.bin"), 256u);

    auto& bus = Simulate("test", {.fast = true, .stateDir = folder.string(), .traceFile = {}});
    const std::string path = bus.EnumerateInterfaces(InterfaceClass::MchpPipe)[0].devicePath;
    PipeHandle out = PipeHandle::Open(path, 0x01);
    PipeHandle in = PipeHandle::Open(path, 0x81);
    const std::uint8_t fetch[] = {'R', 3, 1};
    ASSERT_TRUE(out.Write(fetch, 3, 100).ok());
    std::array<std::uint8_t, 4> reply{};
    ASSERT_TRUE(in.Read(reply.data(), 4, 100).ok());
    EXPECT_EQ(reply[0], 0x42);

    // A state file of the wrong size is refused, not silently used.
    std::filesystem::resize_file(folder / "test.memory.bin", 10);
    // Cutting the file from 256 to 10 bytes makes the build itself throw, so no bus comes up with
    // a partly filled memory.
    EXPECT_THROW(SimulatedBoardRegistry::BuildBus(
                     "test", {.fast = true, .stateDir = folder.string(), .traceFile = {}}),
                 std::runtime_error);
    std::filesystem::remove_all(folder);
}

TEST_F(SimulatedBusTest, MemoriesAreSavedAsCommandsChangeThemUnlessOnlyAtTheEnd)
{
    for (const bool eachChange : {true, false}) {
        TempDir folder;
        auto& bus = Simulate("test", {.fast = true,
                                      .stateDir = folder.File(""),
                                      .traceFile = {},
                                      .saveEachChange = eachChange});
        PipeHandle out = PipeHandle::Open(bus.EnumerateInterfaces(InterfaceClass::MchpPipe)[0].devicePath, 0x01);
        const std::uint8_t store[] = {'W', 3, 0x42};
        ASSERT_TRUE(out.Write(store, 3, 100).ok());
        // Checked straight after the write and before any explicit save: the file exists already
        // only when each change is saved.
        EXPECT_EQ(std::filesystem::exists(folder.File("test.memory.bin")), eachChange) << eachChange;
        bus.SaveState();
        EXPECT_TRUE(std::filesystem::exists(folder.File("test.memory.bin"))) << eachChange;
        // The bus saves when it is destroyed, so it has to go while this round's temporary folder
        // is still in scope.
        TearDown();
        bus_.reset();
    }
}

TEST(WireTraceTest, LineHasExactlyTheDocumentedShape)
{
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x10};
    // The comparison is exact, so key order, the absence of spaces and two lower-case hex digits
    // per byte are all part of the format.
    EXPECT_EQ(WireTrace::Line(1234, "tiko40", true, "ep01", bytes),
              "{\"t_ms\":1234,\"board\":\"tiko40\",\"dir\":\"out\",\"channel\":\"ep01\",\"hex\":"
              "\"00ab10\"}");
    // A quote in a board name is escaped, and a transfer without bytes keeps its hex key with an
    // empty string.
    EXPECT_EQ(WireTrace::Line(0, "a\"b", false, "hid", {}),
              "{\"t_ms\":0,\"board\":\"a\\\"b\",\"dir\":\"in\",\"channel\":\"hid\",\"hex\":\"\"}");
}

TEST(WireTraceTest, ReaderGivesBackWhatWasRecordedAndRefusesOtherShapes)
{
    TempDir dir;
    const std::string path = dir.File("wire.jsonl");
    const std::vector<std::uint8_t> bytes = {0x00, 0xAB, 0xFF};
    {
        // The inner scope destroys the trace before the file is read back.
        WireTrace trace(path);
        trace.Record(7, "tiko40", true, "ep01", bytes);
        // The quote, backslash and control character in the name must survive both the writer's
        // escaping and the reader's decoding.
        trace.Record(1234567, "a\"b\\c\x01", false, "hid", {});
    }
    const auto transfers = ReadWireTrace(path);
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].timeMs, 7);
    EXPECT_EQ(transfers[0].board, "tiko40");
    EXPECT_TRUE(transfers[0].out);
    EXPECT_EQ(transfers[0].channel, "ep01");
    EXPECT_EQ(transfers[0].bytes, bytes);
    EXPECT_EQ(transfers[1].timeMs, 1234567);
    EXPECT_EQ(transfers[1].board, "a\"b\\c\x01");
    EXPECT_FALSE(transfers[1].out);
    EXPECT_TRUE(transfers[1].bytes.empty());
    // The short form leaves out time and board. An empty transfer still has the space after its
    // channel.
    EXPECT_EQ(ReadWireLog(path), (std::vector<std::string>{"out ep01 00abff", "in hid "}));

    // A line of another shape fails the test that reads it instead of reading as a transfer.
    const std::string good =
        "{\"t_ms\":1,\"board\":\"b\",\"dir\":\"in\",\"channel\":\"c\",\"hex\":\"00\"}";
    // The unaltered line must be accepted first, so that the refusals below come from the
    // alterations and not from the line they are based on.
    WriteFile(path, good + "\n");
    ASSERT_EQ(ReadWireTrace(path).size(), 1u);
    // In order: missing keys, trailing text, no closing brace, a sign without digits, an unknown
    // escape, an unknown direction, an odd number of hex digits, and characters that are not hex.
    const std::vector<std::string> otherShapes = {
        "{\"t_ms\":1}",
        good + "x",
        good.substr(0, good.size() - 1),
        "{\"t_ms\":-,\"board\":\"b\",\"dir\":\"in\",\"channel\":\"c\",\"hex\":\"00\"}",
        "{\"t_ms\":1,\"board\":\"b\\q\",\"dir\":\"in\",\"channel\":\"c\",\"hex\":\"00\"}",
        "{\"t_ms\":1,\"board\":\"b\",\"dir\":\"up\",\"channel\":\"c\",\"hex\":\"00\"}",
        "{\"t_ms\":1,\"board\":\"b\",\"dir\":\"in\",\"channel\":\"c\",\"hex\":\"0\"}",
        "{\"t_ms\":1,\"board\":\"b\",\"dir\":\"in\",\"channel\":\"c\",\"hex\":\"zz\"}"};
    for (const std::string& line : otherShapes) {
        WriteFile(path, line + "\n");
        EXPECT_THROW(ReadWireTrace(path), std::runtime_error) << line;
    }
}

TEST(SimulateOptionsTest, BadBoardListsAreRefusedNamingWhatIsWrong)
{
    // Each case pairs a board list with a fragment the error text must contain, so messages may be
    // reworded as long as they still name the culprit.
    const struct {
        const char* boards;
        const char* mentions;
    } cases[] = {
        {"", "no board"},
        {";;", "no board"},
        {"nosuch", "unknown board \"nosuch\""},
        {"tb5204,chip=18F4550", "chip=18F4550"},
        {"23,devid=0x10000", "devid"},
        {"test,colour=red", "unknown key \"colour\""},
        {"test,attach", "not key=value"},
        {"test,attach=soon", "attach=soon"},
        {"test,attach=5,attach=6", "given twice"},
        {"test,attach=500,detach=100", "in order"},
        {"test,fault=explode@1", "unknown fault \"explode\""},
        {"test,fault=drop", "lacks @MESSAGE"},
        {"test,fault=delay@3", "needs :VALUE"},
        {"test,fault=drop@0", "count from 1"},
        {"test,fault=drop@1:5", "takes no :VALUE"},
        {"test,fault=corrupt@1:0x", "\"0x\" in fault \"corrupt@1:0x\" is not a number"},
        {"test,fault=corrupt@0xg:1", "\"0xg\" in fault"},
        {"test,fault=corrupt@-0x1", "\"-0x1\" in fault"},
        {"test,access=maybe", "access=maybe"},
        {"test,class=usb", "class=usb"},
        {"test,pid=0x10000", "pid"},
    };
    for (const auto& c : cases) {
        // A plain try block is used because the message is checked too. An exception of another
        // type is not caught here and fails the test.
        try {
            SimulatedBoardRegistry::BuildBus(c.boards, {});
            ADD_FAILURE() << c.boards << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos)
                << c.boards << ": " << error.what();
        }
    }
}

// Message numbers and values are decimal, or hexadecimal after 0x as byte values are elsewhere.
TEST(SimulateOptionsTest, FaultNumbersMayBeHexadecimal)
{
    // A plus sign joins faults, each written as kind, @message and, where the kind takes one,
    // :value. So 0x10 gives message 16, and 0X1f, with an upper-case prefix, gives value 31.
    const auto faults = SimFault::ParseList("corrupt@1030:0x00+delay@0x10:250+truncate@7:0X1f");
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0].message, 1030);
    EXPECT_EQ(faults[0].value, 0);
    EXPECT_EQ(faults[1].message, 16);
    EXPECT_EQ(faults[1].value, 250);
    EXPECT_EQ(faults[2].value, 31);
}

TEST(SimulateOptionsTest, RepeatedNamesAreMadeUniqueAndKeysAreTrimmed)
{
    // Spaces around names, keys and values are dropped. The second unnamed board becomes test-2,
    // while the third takes its given name and needs no suffix.
    auto bus = SimulatedBoardRegistry::BuildBus(" test ; test , pid = 0x0020 ;test,name=x", {});
    ASSERT_EQ(bus->Boards().size(), 3u);
    EXPECT_EQ(bus->Boards()[0]->Name(), "test");
    EXPECT_EQ(bus->Boards()[1]->Name(), "test-2");
    EXPECT_EQ(bus->Boards()[2]->Name(), "x");
    EXPECT_EQ(bus->Boards()[1]->Describe().hardwareId, "USB\\VID_12BF&PID_0020&REV_0100");
}

}  // namespace

namespace {

TEST_F(SimulatedBusTest, BoardThatResetsComesBackUnderANewPath)
{
    auto& bus = Simulate("test");
    int changes = 0;
    auto subscription = bus.SubscribeDeviceChanges([&] { ++changes; });
    const std::string oldPath = bus.EnumerateInterfaces(InterfaceClass::MchpPipe).at(0).devicePath;
    PipeHandle out = PipeHandle::Open(oldPath, 0x01);
    // Makes the board drop off the bus and return 50 ms later. The write that asks for it still
    // succeeds, but its handle is invalid right afterwards.
    const std::uint8_t reset[] = {'Z', 50};
    ASSERT_TRUE(out.Write(reset, 2, 100).ok());
    EXPECT_FALSE(out.IsValid());
    EXPECT_TRUE(bus.EnumerateInterfaces(InterfaceClass::MchpPipe).empty());
    // This poll takes in the departure, so the wait that follows ends on the return at 50 ms,
    // which makes two changes in all.
    EXPECT_TRUE(bus.PollDeviceChanges());
    EXPECT_TRUE(bus.WaitForDeviceChange(1000));
    EXPECT_EQ(bus.Clock().NowMs(), 50);
    EXPECT_EQ(changes, 2);
    const auto devices = bus.EnumerateInterfaces(InterfaceClass::MchpPipe);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].devicePath, "sim/test/2");
    // The path ends in a number that went up with the second attach, so a path kept from before
    // the reset no longer opens anything.
    EXPECT_FALSE(PipeHandle::Open(oldPath, 0x01).IsValid());
    EXPECT_TRUE(PipeHandle::Open(devices[0].devicePath, 0x01).IsValid());
}

TEST_F(SimulatedBusTest, PumpWaitOfTheBaseHostWaitsOnTheBusClock)
{
    auto& bus = Simulate("test");
    RecordingHost host;  // records the wait, then waits as the base host does
    // The host is not handed a bus, so its wait has to find the simulated one by itself; the clock
    // standing at exactly 250 shows that it did.
    host.PumpWait(250);
    EXPECT_EQ(bus.Clock().NowMs(), 250);
}

}  // namespace
