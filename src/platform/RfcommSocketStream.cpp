/*
 * Moves bytes over a connected socket: each transfer waits in poll until the socket is ready, then
 * makes a single send or recv and reports how much it moved. Errors from those calls pass through
 * Fail, which stores the errno for LastError and tells a lost link from other failures. Close only
 * shuts the socket down, so the descriptor number stays reserved until the destructor closes it.
 */
#include "platform/RfcommSocketStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

std::unique_ptr<RfcommStream> RfcommSocketStream::Adopt(int fd, std::shared_ptr<void> keeper)
{
    // If readiness is lost between poll and the transfer, the call returns EAGAIN, reported as a
    // time-out, instead of blocking.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<RfcommStream>(new RfcommSocketStream(fd, std::move(keeper)));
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
    // MSG_NOSIGNAL makes a broken link return EPIPE instead of raising SIGPIPE. The count sent may
    // be less than length.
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
    // The exchange lets only the first caller through, so the destructor may call Close again
    // after an explicit one.
    if (!closed_.exchange(true)) {
        shutdown(fd_, SHUT_RDWR);
    }
}

std::string RfcommSocketStream::ErrorText(int code) const
{
    return std::generic_category().message(code);
}
