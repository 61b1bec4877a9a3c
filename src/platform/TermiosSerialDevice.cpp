/*
 * Drives a serial port through a non-blocking tty descriptor. Open takes the port exclusively,
 * Configure puts it in raw mode, and Read and Write alternate between the system call and poll
 * until data moves or a deadline passes. Read returns with the first bytes to arrive, while Write
 * goes on until the whole buffer is accepted. Once the device is found gone, gone_ is set and
 * nothing here clears it, so later calls fail at once; the destructor still closes the descriptor.
 */
#include "platform/TermiosSerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/NodeOpenError.h"

namespace {

// termios takes speed constants, not numbers, so a rate outside this list cannot be set and
// Configure answers ApplyFailed.
std::optional<speed_t> SpeedFor(int baudRate)
{
    switch (baudRate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> SizeFor(int dataBits)
{
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

// The steady clock keeps deadlines right when the system time is changed.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool IsGoneError(int error)
{
    // EIO is what a tty reports once its device (or the other end of a pseudo-terminal) is gone.
    return error == EIO || error == ENXIO || error == ENODEV;
}

}  // namespace

OpenResult<SerialDevice> TermiosSerialDevice::Open(const std::string& portName)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK avoids waiting
    // for a carrier on opening and lets read and write return at once, which the deadline loops
    // rely on. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return RefusedOpen<SerialDevice>(portName, errno);
    }
    if (!isatty(fd)) {
        ::close(fd);
        OpenResult<SerialDevice> result;
        result.status = OpenStatus::Failed;
        result.detail = portName + " is not a serial port";
        return result;
    }
    // Other programs (without root) can no longer open the port while we hold it.
    ioctl(fd, TIOCEXCL);
    OpenResult<SerialDevice> result;
    result.handle.reset(new TermiosSerialDevice(fd));
    result.status = OpenStatus::Ok;
    return result;
}

TermiosSerialDevice::~TermiosSerialDevice()
{
    if (fd_ >= 0) {
        // The exclusive mark belongs to the terminal, not the descriptor, so it is lifted while
        // the descriptor is still open.
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

SerialConfigStatus TermiosSerialDevice::Configure(const SerialSettings& settings)
{
    termios options{};
    if (!IsValid() || tcgetattr(fd_, &options) != 0) {
        return SerialConfigStatus::ReadFailed;
    }
    const auto speed = SpeedFor(settings.baudRate);
    const auto size = SizeFor(settings.dataBits);
    // Checked before anything is applied, so unsupported settings leave the port as it was.
    if (!speed || !size || (settings.stopBits != 1 && settings.stopBits != 2)) {
        return SerialConfigStatus::ApplyFailed;
    }
    cfmakeraw(&options);
    // Clears what an earlier user left and the CS8 that cfmakeraw sets, since the size bits are
    // ORed in next. Seven data bits, odd parity and two stop bits then add CS7, PARENB, PARODD and
    // CSTOPB.
    options.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, and CREAD turns the receiver on.
    options.c_cflag |= *size | CLOCAL | CREAD;
    if (settings.parity != SerialSettings::Parity::None) {
        options.c_cflag |= PARENB;
        if (settings.parity == SerialSettings::Parity::Odd) {
            options.c_cflag |= PARODD;
        }
    }
    if (settings.stopBits == 2) {
        options.c_cflag |= CSTOPB;
    }
    options.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at zero a read never waits for bytes; the waiting is left to poll, which knows the
    // deadline.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 0;
    if (cfsetispeed(&options, *speed) != 0 || cfsetospeed(&options, *speed) != 0 ||
        tcsetattr(fd_, TCSANOW, &options) != 0) {
        return SerialConfigStatus::ApplyFailed;
    }
    // TIOCMBIS and TIOCMBIC change only the bits given, so the other modem lines keep their state.
    int dtr = TIOCM_DTR;
    if (ioctl(fd_, settings.dtr ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && errno != ENOTTY &&
        errno != EINVAL) {
        // ENOTTY and EINVAL: the line has no modem control lines (a pseudo-terminal).
        return SerialConfigStatus::ApplyFailed;
    }
    return SerialConfigStatus::Ok;
}

void TermiosSerialDevice::Flush(bool receive, bool transmit)
{
    if (!IsValid() || (!receive && !transmit)) {
        return;
    }
    tcflush(fd_, receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH);
}

// Gives -1 when the port is gone or the query fails, to be told apart from 0, an empty input
// queue.
int TermiosSerialDevice::BytesAvailable()
{
    int waiting = 0;
    if (!IsValid() || ioctl(fd_, TIOCINQ, &waiting) != 0) {
        return -1;
    }
    return waiting;
}

short TermiosSerialDevice::WaitFor(short events, int timeoutMs)
{
    pollfd entry{fd_, events, 0};
    int ready = 0;
    do {
        // poll would take a negative time-out as "wait forever", so it is raised to 0.
        ready = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // A time-out and a failed poll both give 0, which Read and Write report as Timeout.
    return ready > 0 ? entry.revents : 0;
}

TransferStatus TermiosSerialDevice::StatusFor(int error)
{
    if (IsGoneError(error)) {
        // Latched, so that IsValid turns false for the calls that follow.
        gone_ = true;
        return TransferStatus::Gone;
    }
    return TransferStatus::Failed;
}

TransferResult TermiosSerialDevice::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    if (capacity == 0) {
        return {TransferStatus::Ok, 0};
    }
    // A time-out of zero or less counts as 1 ms. The first read comes before the deadline is
    // checked, so bytes already waiting are returned in any case.
    const std::int64_t deadline = NowMs() + std::max(timeoutMs, 1);
    bool hungUp = false;
    while (true) {
        const ssize_t count = ::read(fd_, buffer, capacity);
        if (count > 0) {
            return {TransferStatus::Ok, static_cast<std::size_t>(count)};
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return {StatusFor(errno), 0};
        }
        // In raw mode an empty read means "nothing yet"; after a hang-up it means the end.
        if (hungUp) {
            gone_ = true;
            return {TransferStatus::Gone, 0};
        }
        const std::int64_t left = deadline - NowMs();
        const short events = left > 0 ? WaitFor(POLLIN, static_cast<int>(left)) : 0;
        if (events == 0) {
            return {TransferStatus::Timeout, 0};
        }
        // Bytes may still be queued when the hang-up is seen, so one more read is made; only if
        // that is empty too is the device taken as gone.
        hungUp = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

TransferResult TermiosSerialDevice::Write(const std::uint8_t* data, std::size_t length,
                                          int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    const std::int64_t deadline = NowMs() + std::max(timeoutMs, 1);
    std::size_t written = 0;
    // The driver may accept only part: if 40 of 100 bytes are taken, the next write starts at
    // offset 40 with 60 left. A length of zero returns Ok without a write.
    while (written < length) {
        const ssize_t count = ::write(fd_, data + written, length - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            // The count so far goes with the failure, so the caller knows how much the driver had
            // accepted.
            return {StatusFor(errno), written};
        }
        const std::int64_t left = deadline - NowMs();
        const short events = left > 0 ? WaitFor(POLLOUT, static_cast<int>(left)) : 0;
        if (events == 0) {
            return {TransferStatus::Timeout, written};
        }
        // poll also wakes for a hang-up or an error. Without POLLOUT no write can go on, so the
        // loop ends here instead of spinning.
        if ((events & POLLOUT) == 0) {
            gone_ = true;
            return {TransferStatus::Gone, written};
        }
    }
    return {TransferStatus::Ok, written};
}

void TermiosSerialDevice::ClearError()
{
    // A tty latches no error state: every read and write reports its own failure, so there is
    // nothing to clear.
}

bool TermiosSerialDevice::IsValid() const
{
    // False after a loss even though fd_ is still open.
    return fd_ >= 0 && !gone_;
}
