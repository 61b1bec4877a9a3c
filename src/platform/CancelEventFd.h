#pragma once

#include <optional>
#include <stop_token>

// An eventfd that becomes readable once a stop is requested on a token, so that a poll() on
// other descriptors wakes on the request too. Made readable at once when the stop was requested
// before.
class CancelEventFd {
public:
    explicit CancelEventFd(std::stop_token cancel);
    ~CancelEventFd();
    CancelEventFd(const CancelEventFd&) = delete;
    CancelEventFd& operator=(const CancelEventFd&) = delete;

    // The descriptor for poll(), or -1 when none could be made (errno says why).
    int Fd() const { return fd_; }

private:
    struct Signal {
        int fd;
        void operator()() const noexcept;
    };

    int fd_ = -1;
    std::optional<std::stop_callback<Signal>> onStop_;
};
