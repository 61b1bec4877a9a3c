#include "platform/CancelEventFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

CancelEventFd::CancelEventFd(std::stop_token cancel) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ >= 0) {
        onStop_.emplace(std::move(cancel), Signal{fd_});
    }
}

CancelEventFd::~CancelEventFd()
{
    // The callback goes first: a request on another thread may be writing to the descriptor.
    onStop_.reset();
    if (fd_ >= 0) {
        close(fd_);
    }
}

void CancelEventFd::Signal::operator()() const noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}
