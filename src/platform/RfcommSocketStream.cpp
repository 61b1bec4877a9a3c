#include "platform/RfcommSocketStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// The kernel's Bluetooth socket constants and RFCOMM address (as <bluetooth/rfcomm.h> has them;
// the headers' library is not needed for a socket).
constexpr int kAfBluetooth = 31;
constexpr int kBtprotoRfcomm = 3;

struct RfcommAddress {
    sa_family_t family;
    std::uint8_t address[6];  // least significant byte first
    std::uint8_t channel;
};
static_assert(sizeof(RfcommAddress) == 10, "the kernel's sockaddr_rc");

}  // namespace

OpenResult<RfcommStream> RfcommSocketStream::Connect(std::uint64_t address, int channel,
                                                     int timeoutMs)
{
    OpenResult<RfcommStream> result;
    result.status = OpenStatus::Failed;
    const int fd = socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, kBtprotoRfcomm);
    if (fd < 0) {
        result.detail = "Bluetooth socket: " + std::generic_category().message(errno);
        return result;
    }
    RfcommAddress target{};
    target.family = kAfBluetooth;
    for (int i = 0; i < 6; ++i) {
        target.address[i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    target.channel = static_cast<std::uint8_t>(channel);
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd pending{fd, POLLOUT, 0};
            const int ready = poll(&pending, 1, timeoutMs);
            socklen_t size = sizeof error;
            if (ready <= 0) {
                error = ready == 0 ? ETIMEDOUT : errno;
            } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
    }
    if (error != 0) {
        close(fd);
        result.detail = std::generic_category().message(error);
        return result;
    }
    result.handle.reset(new RfcommSocketStream(fd));
    result.status = OpenStatus::Ok;
    return result;
}

RfcommSocketStream::~RfcommSocketStream()
{
    Close();
    close(fd_);
}

TransferResult RfcommSocketStream::Fail(int error)
{
    lastError_ = error;
    const bool gone = error == ECONNRESET || error == ENOTCONN || error == EPIPE ||
                      error == EHOSTDOWN || error == ECONNABORTED;
    return {gone ? TransferStatus::Gone : TransferStatus::Failed, 0};
}

bool RfcommSocketStream::WaitFor(short events, int timeoutMs)
{
    pollfd socket{fd_, events, 0};
    for (;;) {
        const int ready = poll(&socket, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            lastError_ = errno;
        }
        return ready > 0;
    }
}

TransferResult RfcommSocketStream::Send(const std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (closed_) {
        return Fail(EBADF);
    }
    if (!WaitFor(POLLOUT, timeoutMs)) {
        return {TransferStatus::Timeout, 0};
    }
    const ssize_t sent = send(fd_, data, length, MSG_NOSIGNAL);
    if (sent < 0) {
        return errno == EAGAIN ? TransferResult{TransferStatus::Timeout, 0} : Fail(errno);
    }
    return {TransferStatus::Ok, static_cast<std::size_t>(sent)};
}

TransferResult RfcommSocketStream::Receive(std::uint8_t* buffer, std::size_t capacity,
                                           int timeoutMs)
{
    if (closed_) {
        return Fail(EBADF);
    }
    if (!WaitFor(POLLIN, timeoutMs)) {
        return {TransferStatus::Timeout, 0};
    }
    const ssize_t got = recv(fd_, buffer, capacity, 0);
    if (got == 0) {
        return Fail(closed_ ? EBADF : ECONNRESET);  // the robot closed the link
    }
    if (got < 0) {
        return errno == EAGAIN ? TransferResult{TransferStatus::Timeout, 0} : Fail(errno);
    }
    return {TransferStatus::Ok, static_cast<std::size_t>(got)};
}

void RfcommSocketStream::Close()
{
    if (!closed_.exchange(true)) {
        shutdown(fd_, SHUT_RDWR);
    }
}

std::string RfcommSocketStream::ErrorText(int code) const
{
    return std::generic_category().message(code);
}
