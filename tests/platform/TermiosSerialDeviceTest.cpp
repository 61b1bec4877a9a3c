/*
 * Tests serial ports of the Linux bus on a pseudo-terminal: opening, configuring, transfers,
 * hang-up and refused opens. SetUp() creates the board's end and keeps the path of the other end,
 * which OpenConfigured() opens through the bus. Tests then use board_ with plain system calls and
 * the port through SerialDevice. Line settings are read back through board_, since on Linux
 * tcgetattr() on that end reports those of the terminal end. Bytes cross asynchronously, so a test
 * must wait for them before it checks a count.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/LinuxBus.h"

namespace {

// A pseudo-terminal: the bus opens the terminal end like a serial adapter's tty node, the test
// plays the board on the other end.
class TermiosSerialDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // O_NOCTTY keeps the terminal from becoming the controlling one of the test process;
        // O_NONBLOCK keeps the board's own reads and writes from hanging the test.
        board_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(board_, 0) << std::strerror(errno);
        // Both calls must come before the terminal end is opened; a locked one refuses the open.
        ASSERT_EQ(grantpt(board_), 0);
        ASSERT_EQ(unlockpt(board_), 0);
        port_ = ptsname(board_);
    }
    void TearDown() override
    {
        // The hang-up test closes this end itself and sets -1; closing the old number again could
        // hit a descriptor opened since.
        if (board_ >= 0) {
            ::close(board_);
        }
    }

    // Failures here are recorded but do not stop the test, so callers must check the pointer
    // before using it.
    std::unique_ptr<SerialDevice> OpenConfigured()
    {
        auto result = bus_.OpenSerial(port_);
        EXPECT_TRUE(result) << result.detail;
        if (result) {
            EXPECT_EQ(result.handle->Configure(SerialSettings{}), SerialConfigStatus::Ok);
        }
        // The move is needed: a member of a local object is not moved implicitly, and a unique_ptr
        // cannot be copied.
        return std::move(result.handle);
    }

    void BoardSends(const std::string& bytes)
    {
        // Ends only this helper when it fails; the calling test goes on.
        ASSERT_EQ(::write(board_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Waits up to 2 s for each piece and returns what has come by then, so missing bytes show as a
    // failed comparison and not as a hang. Bytes beyond `count` stay unread.
    std::string BoardReceives(std::size_t count)
    {
        std::string bytes;
        pollfd entry{board_, POLLIN, 0};
        while (bytes.size() < count && poll(&entry, 1, 2000) > 0) {
            char chunk[256];
            const ssize_t n = ::read(board_, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    // The terminal passes bytes on asynchronously; waits (briefly) until `count` are waiting.
    static void AwaitAvailable(SerialDevice& device, int count)
    {
        // Gives up after 1000 rounds of 1 ms without reporting it; the caller's next check shows
        // the shortage. A port that is gone reports -1 and also runs to the end.
        for (int i = 0; i < 1000 && device.BytesAvailable() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    LinuxBus bus_;
    int board_ = -1;
    std::string port_;
};

TEST_F(TermiosSerialDeviceTest, ConfiguresRaw9600Baud8N1)
{
    auto device = OpenConfigured();
    ASSERT_TRUE(device);
    termios options{};
    ASSERT_EQ(tcgetattr(board_, &options), 0);
    EXPECT_EQ(cfgetispeed(&options), B9600);
    EXPECT_EQ(cfgetospeed(&options), B9600);
    EXPECT_EQ(options.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(options.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(options.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(options.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(options.c_oflag & OPOST, 0u);
    // Each of these would alter data: ICRNL turns \r into \n, IXON swallows 0x11 and 0x13, ISTRIP
    // makes 0x7F of 0xFF.
    EXPECT_EQ(options.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    // With both at 0, read() returns at once even without data, so it cannot supply the time-out
    // of Read() itself.
    EXPECT_EQ(options.c_cc[VMIN], 0);
    EXPECT_EQ(options.c_cc[VTIME], 0);
}

TEST_F(TermiosSerialDeviceTest, OtherFramesAndUnsupportedSettings)
{
    auto device = OpenConfigured();
    ASSERT_TRUE(device);
    SerialSettings settings;
    settings.baudRate = 115200;
    settings.stopBits = 2;
    settings.dtr = false;
    ASSERT_EQ(device->Configure(settings), SerialConfigStatus::Ok);
    // (A pseudo-terminal always keeps 8 data bits without parity, so only these show.)
    termios options{};
    ASSERT_EQ(tcgetattr(board_, &options), 0);
    EXPECT_EQ(cfgetospeed(&options), B115200);
    EXPECT_EQ(options.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));

    // The plus turns each lambda into a plain function pointer; without it the three would have
    // different types and could not form one list.
    for (auto change :
         {+[](SerialSettings& s) { s.baudRate = 12345; },
          +[](SerialSettings& s) { s.dataBits = 9; }, +[](SerialSettings& s) { s.stopBits = 3; }}) {
        // Starts from the defaults, so exactly one value is unacceptable in each round.
        SerialSettings bad;
        change(bad);
        EXPECT_EQ(device->Configure(bad), SerialConfigStatus::ApplyFailed);
    }
    // A refused configuration leaves the one before in force.
    ASSERT_EQ(tcgetattr(board_, &options), 0);
    // The refused settings with 9 data bits or 3 stop bits ask for the default 9600 baud, so
    // applying them even in part would show here.
    EXPECT_EQ(cfgetospeed(&options), B115200);
}

TEST_F(TermiosSerialDeviceTest, WritesAndReadsRawBytesWithTimeOut)
{
    auto device = OpenConfigured();
    ASSERT_TRUE(device);
    // Chosen from bytes a terminal in its usual mode would act on: line ends, 0x03 as interrupt,
    // 0x11 as flow control, and 0xFF with the top bit set.
    const std::string command = ":X;\n\r\x03\x11\xff";
    const auto written =
        device->Write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size(), 1000);
    EXPECT_EQ(written.status, TransferStatus::Ok);
    EXPECT_EQ(written.transferred, command.size());
    EXPECT_EQ(BoardReceives(command.size()), command);  // no translation of any byte

    std::uint8_t buffer[16] = {};
    auto read = device->Read(buffer, sizeof buffer, 30);
    EXPECT_EQ(read.status, TransferStatus::Timeout);
    EXPECT_EQ(read.transferred, 0u);

    // What is there is returned at once, without waiting to fill the buffer.
    BoardSends(std::string(":X\x01;\n", 5));
    read = device->Read(buffer, sizeof buffer, 5000);
    ASSERT_EQ(read.status, TransferStatus::Ok);
    std::string got(reinterpret_cast<char*>(buffer), read.transferred);
    if (got.size() < 5) {  // the terminal may pass the bytes on in two pieces
        read = device->Read(buffer, 5 - got.size(), 5000);
        got.append(reinterpret_cast<char*>(buffer), read.transferred);
    }
    EXPECT_EQ(got, std::string(":X\x01;\n", 5));

    // Never more than asked.
    BoardSends("abcdef");
    // All six must have arrived first, or the remainder after reading four would not reliably be
    // 2.
    AwaitAvailable(*device, 6);
    read = device->Read(buffer, 4, 1000);
    EXPECT_EQ(read.transferred, 4u);
    EXPECT_EQ(device->BytesAvailable(), 2);
}

TEST_F(TermiosSerialDeviceTest, BytesAvailableAndFlush)
{
    auto device = OpenConfigured();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->BytesAvailable(), 0);
    BoardSends("12345");
    AwaitAvailable(*device, 5);
    EXPECT_EQ(device->BytesAvailable(), 5);

    // The first argument stands for the receive side, the second for the transmit side; the five
    // received bytes must survive this call.
    device->Flush(false, true);  // the transmit side only
    EXPECT_EQ(device->BytesAvailable(), 5);
    device->Flush(true, true);
    EXPECT_EQ(device->BytesAvailable(), 0);
    std::uint8_t buffer[8];
    // Confirms that the bytes themselves are discarded and not merely left out of the count.
    EXPECT_EQ(device->Read(buffer, sizeof buffer, 20).status, TransferStatus::Timeout);
}

TEST_F(TermiosSerialDeviceTest, PeerHangUpEndsTransfersAsGone)
{
    auto device = OpenConfigured();
    ASSERT_TRUE(device);
    ::close(board_);
    board_ = -1;
    std::uint8_t buffer[8];
    // A hang-up is told apart from silence: Gone, where a quiet line gives Timeout.
    const auto read = device->Read(buffer, sizeof buffer, 2000);
    EXPECT_EQ(read.status, TransferStatus::Gone);
    EXPECT_EQ(read.transferred, 0u);
    EXPECT_FALSE(device->IsValid());
    // -1 separates a lost port from an open one with nothing waiting, which gives 0.
    EXPECT_EQ(device->BytesAvailable(), -1);
    EXPECT_EQ(device->Write(buffer, 1, 100).status, TransferStatus::Gone);
    // ReadFailed, unlike the ApplyFailed of unacceptable values, since the settings of a lost
    // terminal cannot even be read.
    EXPECT_EQ(device->Configure(SerialSettings{}), SerialConfigStatus::ReadFailed);
}

TEST_F(TermiosSerialDeviceTest, RefusedOpensSayWhy)
{
    auto missing = bus_.OpenSerial("/dev/ttyCorvaneNone");
    EXPECT_EQ(missing.status, OpenStatus::NotFound);
    EXPECT_NE(missing.detail.find("/dev/ttyCorvaneNone"), std::string::npos);

    // This node exists and can be opened but is no terminal, so the status is Failed and not
    // NotFound.
    auto notTty = bus_.OpenSerial("/dev/null");
    EXPECT_EQ(notTty.status, OpenStatus::Failed);
    EXPECT_NE(notTty.detail.find("not a serial port"), std::string::npos);
    // Neither failure above is a matter of permission, so no access problem may be recorded.
    EXPECT_EQ(bus_.LastAccessProblem(), "");
}

// Runs as a user without rights on the node: as root the file-system user id is lowered, so
// the permission checks of open() and access() apply to this thread as to anyone else.
class UnprivilegedFiles {
public:
    // setfsuid() returns the previous id, which the destructor restores; -1 marks a run without
    // root, where nothing was changed. Leaving id 0 also takes away root's power to bypass file
    // permissions.
    UnprivilegedFiles() : previous_(geteuid() == 0 ? setfsuid(65534) : -1) {}
    ~UnprivilegedFiles()
    {
        if (previous_ >= 0) {
            setfsuid(static_cast<uid_t>(previous_));
        }
    }

private:
    int previous_;
};

TEST_F(TermiosSerialDeviceTest, PortWithoutPermissionIsReportedAsSuchNamingTheRule)
{
    struct stat original {};
    ASSERT_EQ(stat(port_.c_str(), &original), 0);
    // Mode 0 shuts out the owner too, so the test also works when it does not run as root.
    ASSERT_EQ(chmod(port_.c_str(), 0), 0);
    DeviceInfo adapter;
    adapter.devicePath = adapter.portName = port_;
    {
        UnprivilegedFiles unprivileged;
        auto result = bus_.OpenSerial(port_);
        EXPECT_EQ(result.status, OpenStatus::PermissionDenied);
        EXPECT_FALSE(result.handle);
        EXPECT_NE(result.detail.find("60-corvane.rules"), std::string::npos) << result.detail;
        EXPECT_NE(result.detail.find(port_), std::string::npos) << result.detail;
        EXPECT_EQ(bus_.LastAccessProblem(), result.detail);
        EXPECT_EQ(bus_.AccessProblem(adapter), result.detail);
    }
    // Comes after the block, because the lowered id would not be allowed to change the mode of
    // root's node. The mask drops the file type bits that st_mode also holds.
    chmod(port_.c_str(), original.st_mode & 07777);
    // The answer follows the node's present rights and not the refusal recorded before.
    EXPECT_EQ(bus_.AccessProblem(adapter), "");
    EXPECT_TRUE(bus_.OpenSerial(port_));
}

}  // namespace
