#include "SerialGadgetBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "FakeBoard.h"
#include "USB/framework/SerialDevice.h"
#include "StopFlag.h"

namespace {

constexpr const char* kChannel = "serial";
constexpr std::size_t kChunk = 4096;

}  // namespace

void SerialGadgetBridge::Run()
{
    const int fd = ::open(node_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(node_ + ": " + std::strerror(errno));
    }
    // The gadget's tty starts in the line discipline's cooked mode, which would echo the host's
    // bytes back to it and turn carriage returns into newlines.
    termios options{};
    const bool read = tcgetattr(fd, &options) == 0;
    cfmakeraw(&options);
    if (!read || tcsetattr(fd, TCSANOW, &options) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(node_ + ": cannot set raw mode: " + std::strerror(error));
    }
    // The gadget's end does not see the line the host sets (the ACM function keeps the line
    // coding and the DTR state to itself), so the board hears the line as the adapter's driver
    // sets it: 9600 baud 8N1, DTR on.
    board_.Board().OnLineSettings(SerialSettings{});
    while (!stopRequested && board_.Attached()) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 2) > 0 && (watch.revents & POLLIN) != 0) {
            std::vector<std::uint8_t> bytes(kChunk);
            const ssize_t n = ::read(fd, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.resize(static_cast<std::size_t>(n));
                board_.Deliver(kChannel, bytes);
            }
        }
        while (const auto reply = board_.TakeReply(kChannel, kChunk, true)) {
            if (!reply->empty() && !WriteAll(fd, *reply)) {
                stopRequested = 1;
            }
        }
    }
    ::close(fd);
}

bool SerialGadgetBridge::WriteAll(int fd, const std::vector<std::uint8_t>& bytes) const
{
    std::size_t written = 0;
    while (written < bytes.size() && !stopRequested) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd watch{fd, POLLOUT, 0};
            poll(&watch, 1, 10);
        }
    }
    return written == bytes.size();
}
